#!/bin/bash
# timeserver-bench.sh: measures zelvane-timeserver against nginx serving the
# same page as a static file, with wrk, on loopback only, in one run.
#
# Usage: bench/timeserver-bench.sh [-d SECONDS] [-c CONNECTIONS] [-t THREADS]
#   -d  length of each of the four wrk runs (default 10, at most 60)
#   -c  open connections (default 64)
#   -t  server threads = nginx workers = wrk threads (default 4)
# ZELVANE_BUILD_ROOT picks the build folder (default: build/ in the tree);
# the server is built there, optimised and without sanitizers, in bench/.
#
# Installs wrk with apt-get when it is missing. nginx is run from Debian's
# package unpacked into a cache folder (apt-get download + dpkg-deb -x), so
# installing it never starts the system's nginx on port 80. Everything it
# starts it stops again, by PID.
set -euo pipefail

duration=10 connections=64 threads=4
while getopts "d:c:t:" opt; do
  case $opt in
    d) duration=$OPTARG ;;
    c) connections=$OPTARG ;;
    t) threads=$OPTARG ;;
    *) sed -n '4,8p' "$0" >&2; exit 2 ;;
  esac
done
for v in "$duration" "$connections" "$threads"; do
  [[ $v =~ ^[0-9]+$ ]] && [ "$v" -ge 1 ] || { echo "options want whole numbers" >&2; exit 2; }
done
[ "$duration" -le 60 ] || { echo "-d: at most 60 seconds" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANE_BUILD_ROOT:-$root/build}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zelvane-bench
path=/time/scripts/clock-8/runner.php
query="?tz=europe_bucharest"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# --- tools -----------------------------------------------------------------
if ! command -v wrk >/dev/null; then
  echo "== installing wrk"
  $sudo apt-get install -y -qq --no-install-recommends wrk >/dev/null
fi
nginx=$(command -v nginx || true)
if [ -z "$nginx" ]; then
  nginx=$cache/nginx/usr/sbin/nginx
  if [ ! -x "$nginx" ]; then
    echo "== unpacking Debian's nginx into $cache"
    mkdir -p "$cache"
    (cd "$cache" && rm -f nginx_*.deb && apt-get download nginx >/dev/null 2>&1) || {
      $sudo apt-get update -qq && (cd "$cache" && apt-get download nginx >/dev/null)
    }
    dpkg-deb -x "$cache"/nginx_*.deb "$cache/nginx"
  fi
fi
if ldd "$nginx" | grep -q "not found"; then
  echo "nginx lacks libraries:" >&2
  ldd "$nginx" | grep "not found" >&2
  exit 1
fi

echo "== building zelvane-timeserver (Release, no sanitizers)"
cmake -S "$root" -B "$build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZELVANE_SANITIZE=OFF -DZELVANE_TESTS=OFF >/dev/null
cmake --build "$build/bench" --target zelvane-timeserver -j "$threads" >/dev/null
server=$build/bench/timeserver/zelvane-timeserver

# --- start both servers on loopback ports of their own --------------------
work=$(mktemp -d)
ts_pid="" nginx_pid=""
cleanup() {
  [ -n "$ts_pid" ] && kill "$ts_pid" 2>/dev/null && wait "$ts_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --listen 127.0.0.1:0 --threads "$threads" \
  >"$work/ts.out" 2>"$work/ts-access.log" &
ts_pid=$!
for _ in $(seq 50); do
  grep -q "^listening on" "$work/ts.out" && break
  sleep 0.1
done
ts_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/ts.out")
[ -n "$ts_port" ] || { echo "zelvane-timeserver did not start" >&2; exit 1; }

# nginx serves the very bytes of our page body as a static file.
mkdir -p "$work/www$(dirname $path)" "$work/tmp"
exec 3<>"/dev/tcp/127.0.0.1/$ts_port"
printf 'GET / HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n' >&3
sed '1,/^\r$/d' <&3 >"$work/www$path"
exec 3<&-
grep -q "parseFloat(" "$work/www$path" || { echo "no page from the server" >&2; exit 1; }

nginx_port=$((ts_port == 65535 ? ts_port - 1 : ts_port + 1))
while (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null; do
  nginx_port=$(( (nginx_port % 50000) + 10000 ))
done
cat >"$work/nginx.conf" <<CONF
daemon off;
master_process on;
worker_processes $threads;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections 4096; }
http {
  access_log $work/nginx-access.log combined buffer=32k flush=100ms;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / {
      default_type text/html;
      add_header Cache-Control no-store;
    }
  }
}
CONF
[ "$(id -u)" -eq 0 ] && sed -i "1i user $(id -un) $(id -gn);" "$work/nginx.conf"
chmod -R a+rX "$work"
"$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log" &
nginx_pid=$!
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null && break
  sleep 0.1
done

# --- measure ----------------------------------------------------------------
run() {  # name port mode -> "rps p50 p90 p99"
  local header=()
  [ "$3" = close ] && header=(-H "Connection: close")
  timeout $((duration + 30)) wrk -t "$threads" -c "$connections" -d "${duration}s" --latency \
    "${header[@]}" "http://127.0.0.1:$2$path$query" >"$work/wrk-$1-$3.txt"
  awk '
    /Requests\/sec/ { rps = $2 }
    /^ +50%/ { p50 = $2 } /^ +90%/ { p90 = $2 } /^ +99%/ { p99 = $2 }
    /Non-2xx|Socket errors/ { errors = errors " " $0 }
    END { printf "%s %s %s %s%s\n", rps, p50, p90, p99, errors ? " !" errors : "" }
  ' "$work/wrk-$1-$3.txt"
}

echo "== wrk: $threads threads, $connections connections, ${duration}s per run, $(nproc) CPUs"
printf '%-22s %-10s %12s %9s %9s %9s %9s\n' server connection "requests/s" p50 p90 p99 "vs nginx"
for mode in keep-alive close; do
  read -r n_rps n50 n90 n99 n_rest < <(run nginx "$nginx_port" "$mode")
  read -r t_rps t50 t90 t99 t_rest < <(run timeserver "$ts_port" "$mode")
  ratio=$(awk -v a="$t_rps" -v b="$n_rps" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
  printf '%-22s %-10s %12s %9s %9s %9s %9s %s\n' nginx "$mode" "$n_rps" "$n50" "$n90" "$n99" 1.00 "$n_rest"
  printf '%-22s %-10s %12s %9s %9s %9s %9s %s\n' zelvane-timeserver "$mode" "$t_rps" "$t50" "$t90" "$t99" "$ratio" "$t_rest"
done
echo "access log lines: zelvane-timeserver $(wc -l <"$work/ts-access.log"), nginx $(wc -l <"$work/nginx-access.log" 2>/dev/null || echo 0)"
