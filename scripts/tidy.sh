#!/bin/bash
# clang-tidy with the checks of .clang-tidy over the project's own sources,
# as two builds compile them; fails on any finding.
#
#   scripts/tidy.sh NATIVE_BUILD [WIN32_BUILD]
#
# Each build must have been configured with CMAKE_EXPORT_COMPILE_COMMANDS=ON.
# The native build's files, then, seen through MinGW's headers, the files only
# the Win32 build compiles (the *_win32.cpp backends, the driver) and those
# with code of their own for Windows.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tidy=${CLANG_TIDY:-clang-tidy-14}
jobs=$(nproc)

# The folders checked: the program, the tools and the time server.
tidy_dirs=(src tools timeserver/src)

# The .cpp files of a compile database under the folders, less those of a
# second database (when given), one a line.
sources() {
  python3 - "$root" "$@" "${tidy_dirs[@]/#/--dir=}" <<'PY'
import json, sys
root, db, *rest = sys.argv[1:]
dirs = [a[6:] for a in rest if a.startswith("--dir=")]
skip = [a for a in rest if not a.startswith("--dir=")]
def files(path):
    return {e["file"] for e in json.load(open(path)) if e["file"].endswith(".cpp")}
seen = set().union(*(files(p) for p in skip)) if skip else set()
for f in sorted(files(db) - seen):
    if any(f.startswith(f"{root}/{d}/") for d in dirs):
        print(f)
PY
}

# Without the counts of the warnings in system headers that were suppressed.
quiet() {
  sed -u '/^[0-9]* warnings\? generated\.$/d'
}

filter="^$root/($(IFS='|'; echo "${tidy_dirs[*]}"))/"
native=$1
win32=${2:-}
# One clang-tidy a file, at most $jobs at a time over both builds' files: a
# process given several files checks them one after the other (the sorted
# list once put four of the time server's files in one), and a pool of its
# own for each build would run twice as many at once, each of the time
# server's taking some hundreds of MB on a machine others share. Each
# file's findings go to a file of their own, shown in order at the end.
check() {
  case $1 in
    native) "$tidy" -p "$native" --quiet --header-filter="$filter" "$2" ;;
    win32) "$tidy" -p "$win32" --quiet --header-filter="$filter" \
             --extra-arg=--target=i686-w64-mingw32 "${mingw_args[@]}" "$2" ;;
  esac
}

# "native FILE" and "win32 FILE" lines; the loop below starts the time
# server's files of both first (they include Boost.Beast and take longest).
work_list() {
  sources "$native/compile_commands.json" | sed 's/^/native /'
  if [ -n "$win32" ]; then
    printf '%s\n' "$only_win32" "$with_win32" | grep . | sed 's/^/win32 /'
  fi
}

native_files=$(sources "$native/compile_commands.json" | wc -l)
echo "clang-tidy: $native_files files of $native"
mingw_args=()
if [ -n "$win32" ]; then
  compiler=i686-w64-mingw32-g++-posix
  # MinGW's own include folders, as its g++ searches them.
  while read -r dir; do
    mingw_args+=("--extra-arg=-isystem$dir")
  done < <(echo | "$compiler" -E -x c++ - -v 2>&1 |
             sed -n '/#include <...> search starts here/,/End of search/p' | sed -n 's/^ //p')
  only_win32=$(sources "$win32/compile_commands.json" "$native/compile_commands.json")
  # Files both builds compile are read through the Win32 database too when
  # they have code of their own for Windows (#ifdef _WIN32).
  with_win32=$(sources "$win32/compile_commands.json" | xargs -r grep -l '_WIN32' |
                 grep -vxF -f <(echo "$only_win32") || true)
  echo "clang-tidy: $(echo "$only_win32" | grep -c .) files only $win32 compiles," \
       "$(echo "$with_win32" | grep -c .) more with code for Windows"
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
rc=0
count=0
running=0
while read -r kind file; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || rc=1
    running=$((running - 1))
  fi
  count=$((count + 1))
  check "$kind" "$file" >"$out/$count" 2>&1 &
  running=$((running + 1))
done < <(work_list | awk -v ts="$root/timeserver/" '{ print (index($2, ts) == 1 ? 0 : 1) "\t" $0 }' |
           sort -s -t$'\t' -k1,1 | cut -f2-)
while [ "$running" -gt 0 ]; do
  wait -n || rc=1
  running=$((running - 1))
done
for i in $(seq "$count"); do
  quiet <"$out/$i"
done
exit "$rc"
