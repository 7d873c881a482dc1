#!/usr/bin/env bash
# Benchmarks of the add and delete routes, run by hand (never by CI):
#   1. 1,000 DELETE requests sent at once on 1,000 connections (delete_burst, on a fresh server
#      after it has added 1,000 entries): since every delete waits one second on its own timer,
#      the burst should take little more than 1 s;
#   2. POST "/guestbook" throughput with 64 connections (wrk and post.lua).
# The server and the clients run in a network namespace of their own, so port 1337 is free.
# Usage: bench/guestbook/run.sh [seconds of wrk, default 10]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/bench-guestbook
duration=${1:-10}

if [ -z "${GB_BENCH_INSIDE:-}" ]; then
  if ! command -v wrk >/dev/null; then
    if [ "$(id -u)" = 0 ]; then
      DEBIAN_FRONTEND=noninteractive apt-get install -y wrk >/dev/null
    else
      echo "wrk is missing; run: sudo apt-get install -y wrk" >&2
      exit 1
    fi
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGB_TESTS=OFF -DGB_BENCH=ON >/dev/null
  ninja -C "$build" guestbook delete_burst >/dev/null
  exec env GB_BENCH_INSIDE=1 unshare -rn "$0" "$@"
fi

ip link set lo up
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
cp -r "$root/views" "$root/css" "$root/images" "$work/"
cd "$work"
"$build/cmd/main/guestbook" >"$work/stdout.log" 2>"$work/stderr.log" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  grep -q "http server started" "$work/stdout.log" && break
  sleep 0.05
done

echo "== 1000 DELETE requests at once on 1000 connections"
burst=$("$build/bench/guestbook/delete_burst" 1000 3)
echo "$burst"

echo "== POST /guestbook, 64 connections, ${duration} s"
wrk -t4 -c64 -d"${duration}s" -s "$here/post.lua" http://127.0.0.1:1337/guestbook | tee "$work/wrk.txt"
post_rate=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")
post_latency=$(awk '/Latency/ {print $2; exit}' "$work/wrk.txt")

echo
echo "summary:"
echo "  POST /guestbook with 64 connections: ${post_rate} requests/s (average latency ${post_latency})"
echo "  ${burst#delete burst: }"
