#!/usr/bin/env bash
# Connection layer benchmark, run by hand (never by CI):
#   1. GET "/" (the rendered page) with wrk over loopback, keep-alive, 64 connections;
#   2. GET of a path that fits no route (the 24-byte JSON answer): the connection layer and the
#      router with as little handler work as there is;
#   3. the same with 16 requests pipelined per write (pipeline.lua);
#   4. 10,000 idle keep-alive connections held by idle_connections, which reports the server's
#      resident memory per connection (target: at most 4 KiB).
# The server and the clients run in a network namespace of their own, so port 1337 is free;
# the request log goes to a file, as it would in production.
# Usage: bench/connection/run.sh [seconds per wrk run, default 10] [connections, default 64]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/bench-connection
duration=${1:-10}
connections=${2:-64}
threads=4

source "$here/../lib.sh"
if [ -z "${GB_BENCH_INSIDE:-}" ]; then
  bench_enter "$build" guestbook idle_connections -- "$0" "$@"
fi
bench_inside
bench_start_server "$build"

run_wrk() {  # $1: label, then wrk arguments
  local label=$1
  shift
  echo "== $label"
  wrk "$@" | tee "$work/wrk.txt"
  rate=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")
  latency=$(awk '/Latency/ {print $2; exit}' "$work/wrk.txt")
  summary+=("  $label: $rate requests/s (average latency $latency)")
}

summary=()
run_wrk "GET / ($connections connections, $threads wrk threads)" \
  -t$threads -c"$connections" -d"${duration}s" http://127.0.0.1:1337/
run_wrk "GET /nowhere, 404 JSON ($connections connections)" \
  -t$threads -c"$connections" -d"${duration}s" http://127.0.0.1:1337/nowhere
run_wrk "GET /nowhere, 16 pipelined per write ($connections connections)" \
  -t$threads -c"$connections" -d"${duration}s" -s "$here/pipeline.lua" http://127.0.0.1:1337/

echo "== 10000 idle keep-alive connections"
idle=$("$build/bench/connection/idle_connections" "$server" 10000)
echo "$idle"

echo
echo "summary ($(nproc) cores, server with one thread per core):"
printf '%s\n' "${summary[@]}"
echo "  ${idle}"
