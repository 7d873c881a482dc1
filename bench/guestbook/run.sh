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

source "$here/../lib.sh"
if [ -z "${GB_BENCH_INSIDE:-}" ]; then
  bench_enter "$build" guestbook delete_burst -- "$0" "$@"
fi
bench_inside
bench_start_server "$build"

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
