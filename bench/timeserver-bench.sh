#!/bin/bash
# timeserver-bench.sh: zelvane-timeserver against nginx and against a
# trivial epoll server (the ceiling), with wrk, on loopback only.
#
# Usage: bench/timeserver-bench.sh [-n CORES] [-w CORES] [-d SECONDS] [-r ROUNDS] [-p PATTERNS] [-s]
#   -n  cores for each server under test (default 2): server threads =
#       nginx workers = ceiling threads = N, all pinned to the same N cores
#   -w  cores for wrk, other ones (default: as many as -n); wrk threads = W
#   -d  length of each wrk run (default 5, at most 30)
#   -r  rounds (default 3): each round runs every pattern on every server,
#       in an order that turns from round to round
#   -p  patterns, by name, comma-separated (default: close,keep64,keep256,keep1)
#   -s  zelvane-timeserver runs with a signing key (a fresh RSA-2048 one):
#       the unsigned patterns then show what a key costs requests without a
#       nonce, and the patterns signed-close and signed-keep64 (requests with
#       a nonce, 64 connections; zelvane-timeserver only) what signing costs
# The cores are the least busy ones, measured over one second before the
# start. Patterns: Connection: close with 64 connections; keep-alive with
# 64 and 256 connections; one keep-alive connection. Printed: requests per
# second per round, medians, per-round and median ratios to nginx and to
# the ceiling (a round's servers run back to back, so on a busy machine its
# ratios drift less than the medians' ratio), each server's CPU time
# (user and system) per request and the ceiling's over ours, and each
# server's peak memory (VmHWM, all of its processes). Requests a second
# follow the load of everything else on the machine; CPU time per request
# follows it far less, so on a busy machine it is the figure to compare.
#
# Fair by construction: the same cores, nginx answers the same page bytes
# (return 200, the same Content-Type, Cache-Control and body length; only
# the Server value differs) with reuseport and a buffered access log in the
# same format as ours, keepalive_requests unbounded like ours.
# ZELVANE_BUILD_ROOT picks the build folder (default: build/ in the tree);
# the server is built there, optimised and without sanitizers, in bench/.
# nginx is run from Debian's package unpacked into a cache folder (apt-get
# download + dpkg-deb -x), never installed or started as a service. wrk
# comes from scripts/setup.sh. Everything it starts it stops, by PID.
set -euo pipefail

cores=2 wrk_cores="" duration=5 rounds=3 pattern_names=close,keep64,keep256,keep1 signing=""
while getopts "n:w:d:r:p:s" opt; do
  case $opt in
    n) cores=$OPTARG ;;
    w) wrk_cores=$OPTARG ;;
    d) duration=$OPTARG ;;
    r) rounds=$OPTARG ;;
    p) pattern_names=$OPTARG ;;
    s) signing=1 ;;
    *) sed -n '5,16p' "$0" >&2; exit 2 ;;
  esac
done
wrk_cores=${wrk_cores:-$cores}
for v in "$cores" "$wrk_cores" "$duration" "$rounds"; do
  [[ $v =~ ^[0-9]+$ ]] && [ "$v" -ge 1 ] || { echo "options want whole numbers" >&2; exit 2; }
done
[ "$duration" -le 30 ] || { echo "-d: at most 30 seconds" >&2; exit 2; }
[ "$rounds" -le 9 ] || { echo "-r: at most 9" >&2; exit 2; }
[ $((cores + wrk_cores)) -le "$(nproc)" ] || { echo "not that many cores here" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_ROOT:-$root/build}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zelvane-bench
path=/time/scripts/clock-8/runner.php
query="?tz=europe_bucharest"
# A nonce as Zelvane sends one; the server signs each request anew.
signed_query="$query&nonce=00112233445566778899aabbccddeeff"

# --- tools -----------------------------------------------------------------
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/setup.sh" >&2; exit 1; }
nginx=$cache/nginx/usr/sbin/nginx
if [ ! -x "$nginx" ]; then
  echo "== unpacking Debian's nginx into $cache"
  mkdir -p "$cache"
  (cd "$cache" && rm -f nginx_*.deb && apt-get download nginx >/dev/null 2>&1) || {
    apt-get update -qq && (cd "$cache" && apt-get download nginx >/dev/null)
  }
  dpkg-deb -x "$cache"/nginx_*.deb "$cache/nginx"
fi
if ldd "$nginx" | grep -q "not found"; then
  echo "nginx lacks libraries:" >&2
  ldd "$nginx" | grep "not found" >&2
  exit 1
fi

echo "== building zelvane-timeserver (Release, no sanitizers) and the ceiling server"
cmake -S "$root" -B "$build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZELVANE_SANITIZE=OFF -DZELVANE_TESTS=OFF >/dev/null
cmake --build "$build/bench" --target zelvane-timeserver -j 4 >/dev/null
server=$build/bench/timeserver/zelvane-timeserver
gcc -O2 -pthread "$root/bench/ceiling-server.c" -o "$build/bench/ceiling-server"
ceiling=$build/bench/ceiling-server

# --- the least busy cores ---------------------------------------------------
read_idle() { awk '/^cpu[0-9]/ { print substr($1, 4), $5 + $6, $2 + $3 + $4 + $5 + $6 + $7 + $8 }' /proc/stat; }
before=$(read_idle)
sleep 1
after=$(read_idle)
mapfile -t by_idle < <(join <(echo "$before") <(echo "$after") |
  awk '{ printf "%s %.3f\n", $1, ($4 - $2) / (($5 - $3) > 0 ? $5 - $3 : 1) }' | sort -k2,2nr)
pick() { local from=$1 count=$2 i list=""; for ((i = from; i < from + count; i++)); do
  list+="${list:+,}${by_idle[$i]%% *}"; done; echo "$list"; }
server_cpus=$(pick 0 "$cores")
wrk_cpus=$(pick "$cores" "$wrk_cores")
idle_note=$(for ((i = 0; i < cores + wrk_cores; i++)); do printf '%s ' "${by_idle[$i]}"; done)

# --- the servers --------------------------------------------------------------
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  local p
  for p in $(shuf -i 20000-60000 -n 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
  return 1
}
wait_port() {
  local _
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return
    sleep 0.05
  done
  echo "nothing listens on $1" >&2
  exit 1
}

ts_port=$(free_port)
key_args=()
if [ -n "$signing" ]; then
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null
  key_args=(--signing-key "$work/key.pem")
fi
taskset -c "$server_cpus" "$server" --listen "127.0.0.1:$ts_port" --threads "$cores" \
  "${key_args[@]}" >"$work/ts.out" 2>"$work/ts-access.log" &
ts_pid=$!
pids+=("$ts_pid")
wait_port "$ts_port"

# The page as our server sends it: nginx and the ceiling answer its bytes.
fetch() {  # connection-header -> the whole reply
  exec 3<>"/dev/tcp/127.0.0.1/$ts_port"
  printf 'GET %s%s HTTP/1.1\r\nHost: bench\r\nConnection: %s\r\n\r\n' "$path" "$query" "$1" >&3
  if [ "$1" = close ]; then cat <&3; else timeout 1 cat <&3 || true; fi
  exec 3<&-
}
fetch close >"$work/reply-close"
fetch keep-alive >"$work/reply-keep"
sed '1,/^\r$/d' "$work/reply-close" >"$work/body"
grep -q "parseFloat(" "$work/body" || { echo "no page from the server" >&2; exit 1; }
body_length=$(wc -c <"$work/body")
content_type=$(sed -n 's/^Content-Type: \(.*\)\r$/\1/p' "$work/reply-close")

nginx_port=$(free_port)
mkdir -p "$work/tmp"
# The body as an nginx string: backslashes and quotes escaped (nginx has
# no escape for a dollar, and the page holds none).
grep -q '\$' "$work/body" && { echo "a dollar in the page: nginx can't say it" >&2; exit 1; }
body_text=$(sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' "$work/body" | awk '{ printf "%s\\n", $0 }')
[ "$(tail -c1 "$work/body" | od -An -c | tr -d ' ')" = '\n' ] || body_text=${body_text%\\n}
cat >"$work/nginx.conf" <<CONF
daemon off;
master_process on;
worker_processes $cores;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections 4096; }
http {
  log_format common '\$remote_addr - - [\$time_local] "\$request" \$status \$body_bytes_sent';
  access_log $work/nginx-access.log common buffer=32k flush=100ms;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  keepalive_requests 1000000000;
  server_tokens off;
  server {
    listen 127.0.0.1:$nginx_port reuseport;
    location / {
      default_type "$content_type";
      add_header Cache-Control no-store;
      return 200 "$body_text";
    }
  }
}
CONF
[ "$(id -u)" -eq 0 ] && sed -i "1i user $(id -un) $(id -gn);" "$work/nginx.conf"
chmod -R a+rX "$work"
taskset -c "$server_cpus" "$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log" &
nginx_pid=$!
pids+=("$nginx_pid")
wait_port "$nginx_port"
nginx_length=$(printf 'GET / HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n' |
  (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port"; cat >&3; cat <&3) | sed '1,/^\r$/d' | wc -c)
[ "$nginx_length" = "$body_length" ] || {
  echo "nginx's body has $nginx_length bytes, ours $body_length" >&2; exit 1; }

ceiling_port=$(free_port)
taskset -c "$server_cpus" "$ceiling" "$ceiling_port" "$cores" "$work/reply-keep" "$work/reply-close" \
  >/dev/null &
ceiling_pid=$!
pids+=("$ceiling_pid")
wait_port "$ceiling_port"

# --- measure ------------------------------------------------------------------
names=(timeserver nginx ceiling)
ports=("$ts_port" "$nginx_port" "$ceiling_port")
server_pids=("$ts_pid" "$nginx_pid" "$ceiling_pid")
patterns=()
for name in ${pattern_names//,/ }; do
  case $name in
    close) patterns+=("close 64") ;;
    keep64) patterns+=("keep-alive 64") ;;
    keep256) patterns+=("keep-alive 256") ;;
    keep1) patterns+=("keep-alive 1") ;;
    signed-close) patterns+=("signed-close 64") ;;
    signed-keep64) patterns+=("signed-keep-alive 64") ;;
    *) echo "-p: close, keep64, keep256, keep1, signed-close or signed-keep64, not $name" >&2
       exit 2 ;;
  esac
  if [[ $name == signed-* && -z $signing ]]; then
    echo "-p $name wants -s" >&2
    exit 2
  fi
done
if [ -n "$signing" ]; then
  # A signed page, or the figures would be those of unsigned ones.
  printf 'GET %s%s HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n' "$path" "$signed_query" |
    (exec 3<>"/dev/tcp/127.0.0.1/$ts_port"; cat >&3; cat <&3) | grep -q "var nowSigned" ||
    { echo "the server signs no page" >&2; exit 1; }
fi
# A server's CPU time so far, in clock ticks: user and system, all of its
# threads and (nginx) its worker processes.
cpu_ticks() {
  local total=0 p
  for p in "$1" $(pgrep -P "$1"); do
    total=$((total + $(sed 's/^.*) //' "/proc/$p/stat" | awk '{ print $12 + $13 }')))
  done
  echo "$total"
}
run() {  # server mode connections -> requests/s ("!" appended on errors), CPU µs per request
  local header=() threads=$wrk_cores q=$query before after
  [[ $2 == signed-* ]] && q=$signed_query
  [[ $2 == close || $2 == signed-close ]] && header=(-H "Connection: close")
  [ "$3" -lt "$threads" ] && threads=$3
  before=$(cpu_ticks "${server_pids[$1]}")
  timeout $((duration + 30)) taskset -c "$wrk_cpus" wrk -t "$threads" -c "$3" -d "${duration}s" \
    "${header[@]}" "http://127.0.0.1:${ports[$1]}$path$q" >"$work/wrk.txt" 2>&1 || true
  after=$(cpu_ticks "${server_pids[$1]}")
  grep -q "Requests/sec" "$work/wrk.txt" || { echo "wrk on port ${ports[$1]}:" >&2; cat "$work/wrk.txt" >&2; }
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
       / requests in / { requests = $1 } /Requests\/sec/ { rps = $2 } /Non-2xx|Socket errors/ { bad = "!" }
       END { printf "%.0f%s %.2f\n", rps, bad, (requests > 0) ? ticks * 1e6 / hz / requests : 0 }' \
    "$work/wrk.txt"
}

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores ($(uname -m)); servers on cores" \
  "$server_cpus, wrk ($wrk_cores threads) on $wrk_cpus; idle share before: $idle_note"
if [ -n "$signing" ]; then
  echo "== zelvane-timeserver with a signing key (RSA-2048)"
else
  echo "== zelvane-timeserver without a signing key"
fi
echo "== $rounds rounds, ${duration}s per run; reply: $(wc -c <"$work/reply-close") bytes" \
  "(body $body_length), nginx $("$nginx" -v 2>&1 | sed 's/.*nginx\///')"
declare -A result cpu
for ((round = 0; round < rounds; round++)); do
  for pattern in "${patterns[@]}"; do
    read -r mode conns <<<"$pattern"
    for ((k = 0; k < 3; k++)); do
      s=$(( (k + round) % 3 ))
      # Only zelvane-timeserver signs: the others get no signed patterns.
      if [[ $mode == signed-* && $s -ne 0 ]]; then
        result[$round,$pattern,$s]=0
        continue
      fi
      read -r rps us <<<"$(run "$s" "$mode" "$conns")"
      result[$round,$pattern,$s]=$rps cpu[$round,$pattern,$s]=$us
    done
  done
  echo "   round $((round + 1)) done"
done

median() { tr ' ' '\n' | tr -d '!' | sort -n | awk 'NF { v[++n] = $1 } END { print v[int((n + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
printf '\n%-16s %-34s %-34s %-26s %-26s %s\n' pattern "zelvane-timeserver req/s (median)" \
  "nginx req/s (median)" "vs nginx per round (median)" "vs ceiling per round (median)" \
  "vs ceiling (ceiling req/s)"
for pattern in "${patterns[@]}"; do
  ts_all="" ng_all="" ce_all="" ratios="" ce_ratios=""
  for ((round = 0; round < rounds; round++)); do
    t=${result[$round,$pattern,0]} n=${result[$round,$pattern,1]} c=${result[$round,$pattern,2]}
    ts_all+="$t " ng_all+="$n " ce_all+="$c "
    ratios+="$(ratio "${t%!}" "${n%!}") "
    ce_ratios+="$(ratio "${t%!}" "${c%!}") "
  done
  t_med=$(echo "$ts_all" | median) n_med=$(echo "$ng_all" | median) c_med=$(echo "$ce_all" | median)
  r_med=$(echo "$ratios" | median) rc_med=$(echo "$ce_ratios" | median)
  printf '%-16s %-34s %-34s %-26s %-26s %s\n' "$pattern" "${ts_all}($t_med)" "${ng_all}($n_med)" \
    "${ratios}($r_med)" "${ce_ratios}($rc_med)" "$(ratio "$t_med" "$c_med") ($c_med)"
done
echo
echo "server CPU per request (user + system, µs; median) and the ceiling's over ours per round (median):"
for pattern in "${patterns[@]}"; do
  line="" per_round=""
  for s in 0 1 2; do
    all=""
    for ((round = 0; round < rounds; round++)); do all+="${cpu[$round,$pattern,$s]:-0} "; done
    line+="${names[$s]} $(echo "$all" | median)  "
  done
  for ((round = 0; round < rounds; round++)); do
    per_round+="$(ratio "${cpu[$round,$pattern,2]:-0}" "${cpu[$round,$pattern,0]:-0}") "
  done
  printf '%-16s %s ceiling/ours %s(%s)\n' "$pattern" "$line" "$per_round" "$(echo "$per_round" | median)"
done
peak() {  # pids... -> MiB, summed
  local total=0 p kb
  for p in "$@"; do
    kb=$(awk '/^VmHWM/ { print $2 }' "/proc/$p/status" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$((total / 1024)) MiB"
}
nginx_all=$(pgrep -P "$nginx_pid" | tr '\n' ' ')
# shellcheck disable=SC2086
echo "peak memory: zelvane-timeserver $(peak "$ts_pid"), nginx $(peak "$nginx_pid" $nginx_all)" \
  "(master and $cores workers)"
echo "access log lines: zelvane-timeserver $(wc -l <"$work/ts-access.log")," \
  "nginx $(wc -l <"$work/nginx-access.log" 2>/dev/null || echo 0)"
