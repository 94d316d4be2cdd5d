#!/bin/bash
# check-format.sh [--fix]
# Fails when a C++ file under src/, tests/, tools/ or timeserver/ differs from what
# clang-format makes of it (.clang-format); --fix reformats those files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(find src tests tools timeserver -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One run over all files; each place that differs is reported as
# "FILE:LINE:COL: error: code should be clang-formatted".
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1 >/dev/null) && rc=0 || rc=$?
mapfile -t drift < <(printf '%s\n' "$report" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "$rc" -ne 0 ] && [ "${#drift[@]}" -eq 0 ]; then
  printf '%s\n' "$report" >&2
  echo "clang-format failed" >&2
  exit 1
fi
if [ "${#drift[@]}" -gt 0 ]; then
  echo "clang-format: ${#drift[@]} of ${#files[@]} files differ from the format (.clang-format):" >&2
  printf '  %s\n' "${drift[@]}" >&2
  echo "reformat them with: scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "clang-format: all ${#files[@]} files are formatted"
