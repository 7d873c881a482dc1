#!/usr/bin/env bash
# Static file benchmark, run by hand (never by CI): GET of a 1 KiB and a 1 MiB stylesheet with
# wrk over loopback, the guestbook side by side with nginx serving the same files in the same
# run, both with one worker per core (the guestbook runs one thread per core). nginx runs three
# times: sendfile on (its packaged default), sendfile in pieces of at most 32 KiB (the
# guestbook's piece limit), and sendfile off (a read loop).
# Needs root: it installs nginx and wrk when missing and runs both servers in a network
# namespace of their own, so port 1337 is free.
# Usage: bench/static/run.sh [seconds per run, default 10] [connections, default 64]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/bench-static
duration=${1:-10}
connections=${2:-64}
threads=4
workers=$(nproc)

if [ -z "${GB_BENCH_INSIDE:-}" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "run as root (installs nginx and wrk, runs nginx in a network namespace)" >&2
    exit 1
  fi
  missing=()
  command -v wrk >/dev/null || missing+=(wrk)
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx)
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >/dev/null
    # The package starts a system-wide nginx on port 80; this benchmark runs its own.
    systemctl stop nginx 2>/dev/null || service nginx stop 2>/dev/null || true
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGB_TESTS=OFF -DGB_BENCH=OFF >/dev/null
  ninja -C "$build" guestbook >/dev/null
  exec env GB_BENCH_INSIDE=1 unshare -n "$0" "$@"
fi

source "$here/../lib.sh"
bench_inside
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
chmod 755 "$work"
cp -r "$root/views" "$work/"
mkdir -p "$work/css"
# Base64 text of 3/4 as many random bytes: exactly 1 KiB and 1 MiB.
head -c 768 /dev/urandom | base64 -w 0 >"$work/css/bench-1k.css"
head -c 786432 /dev/urandom | base64 -w 0 >"$work/css/bench-1m.css"
chmod -R a+rX "$work"

nginx_conf() {  # $1: on|32k|off
  local sendfile=on chunk=0
  [ "$1" = off ] && sendfile=off
  [ "$1" = 32k ] && chunk=32k
  bench_nginx_conf "$work/nginx.conf" "$work" "$work" $sendfile $chunk off
}

bench_start_server "$build"
trap 'kill $server 2>/dev/null; [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; rm -rf "$work"' EXIT

# Both answer the same bytes.
for f in bench-1k.css bench-1m.css; do
  curl -sf "http://127.0.0.1:1337/css/$f" | cmp - "$work/css/$f"
done

declare -A rate transfer latency
measure() {  # $1: label, $2: URL
  wrk -t$threads -c"$connections" -d"${duration}s" "$2" >"$work/wrk.txt"
  rate[$1]=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")
  transfer[$1]=$(awk '/Transfer\/sec/ {print $2}' "$work/wrk.txt")
  latency[$1]=$(awk '/Latency/ {print $2; exit}' "$work/wrk.txt")
  if grep -q "Non-2xx\|Socket errors" "$work/wrk.txt"; then
    echo "  $1: $(grep "Non-2xx\|Socket errors" "$work/wrk.txt")" >&2
  fi
}

for f in 1k 1m; do
  measure "guestbook $f" "http://127.0.0.1:1337/css/bench-$f.css"
done
for mode in on 32k off; do
  nginx_conf $mode
  "$nginx_bin" -c "$work/nginx.conf"
  for _ in $(seq 100); do curl -sf -o /dev/null http://127.0.0.1:8080/css/bench-1k.css && break; sleep 0.05; done
  for f in bench-1k.css bench-1m.css; do
    curl -sf "http://127.0.0.1:8080/css/$f" | cmp - "$work/css/$f"
  done
  for f in 1k 1m; do
    measure "nginx sendfile $mode $f" "http://127.0.0.1:8080/css/bench-$f.css"
  done
  kill "$(cat "$work/nginx.pid")"
  while [ -f "$work/nginx.pid" ]; do sleep 0.05; done
done

echo "static files over loopback: wrk -t$threads -c$connections -d${duration}s, $workers server workers each, $(nproc) cores"
echo "(nginx writes no access log; the guestbook writes its JSON request line to a file per request)"
printf '%-24s %14s %12s %12s %10s\n' server/file requests/s transfer/s latency vs-guestbook
for f in 1k 1m; do
  for label in "guestbook $f" "nginx sendfile on $f" "nginx sendfile 32k $f" "nginx sendfile off $f"; do
    ratio=$(awk -v a="${rate[$label]}" -v b="${rate[guestbook $f]}" 'BEGIN { printf "%.2fx", a / b }')
    printf '%-24s %14s %12s %12s %10s\n' "$label" "${rate[$label]}" "${transfer[$label]}" "${latency[$label]}" "$ratio"
  done
done
