#!/usr/bin/env bash
# The connection core side by side with nginx, run by hand (never by CI). In one run, over
# loopback with wrk, both servers with one worker per core:
#   - GET of a 1 KiB, a 64 KiB and a 1 MiB file (the same files for both);
#   - GET "/" with 10 entries (14 KiB), against nginx's fixed 2 KiB index file;
#   - GET "/" with 1,000 entries (630 KiB), the guestbook alone.
# Each row is measured REPEAT times, the two servers taking turns, and shows the median rate,
# the cores the server kept busy and its CPU time per request (user and system time of every
# server process, from /proc, divided by the requests wrk counted), and the cores wrk itself
# kept busy: near its thread count, the client bounds the rate. The ratio compares the
# medians of the same run: the machine may be shared, so only ratios travel.
# The guestbook writes its request log to a file (LOG=null sends it to /dev/null); nginx writes
# no access log unless NGINX_LOG=file.
# Needs root (network namespace; installs nginx and wrk when missing).
# Usage: bench/nginx/run.sh [seconds per run, default 10] [wrk threads, default 4]
#        [connections, default 64]
# Environment: REPEAT (default 2), ROWS (default "1k 64k 1m page10 page1000"), LOG, NGINX_LOG,
# GUESTBOOK (a server binary to measure instead of building one, e.g. an older build).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD:-$root/build/bench-nginx}
duration=${1:-10}
threads=${2:-4}
connections=${3:-64}
repeat=${REPEAT:-2}
rows=${ROWS:-1k 64k 1m page10 page1000}
# The rows run in this order whatever order ROWS names them in: the page only ever grows, so the
# 10-entry row must come before the 1,000-entry one.
rows=$(for row in 1k 64k 1m page10 page1000; do if [[ " $rows " == *" $row "* ]]; then printf '%s ' "$row"; fi; done)
workers=$(nproc)

source "$here/../lib.sh"
if [ -z "${GB_BENCH_INSIDE:-}" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "run as root (installs nginx and wrk, runs the servers in a network namespace)" >&2
    exit 1
  fi
  if ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y nginx-light >/dev/null
    systemctl stop nginx 2>/dev/null || service nginx stop 2>/dev/null || true
  fi
  if [ -z "${GUESTBOOK:-}" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGB_TESTS=OFF -DGB_BENCH=OFF >/dev/null
    ninja -C "$build" guestbook >/dev/null
  fi
  # Not a user namespace: nginx, started as root, changes to its own user for the workers.
  exec env GB_BENCH_INSIDE=1 unshare -n "$0" "$@"
fi
bench_inside
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
chmod 755 "$work"
cp -r "$root/views" "$work/"
mkdir -p "$work/css" "$work/nginx"
# Base64 text of 3/4 as many random bytes: exactly 1 KiB, 64 KiB and 1 MiB.
head -c 768 /dev/urandom | base64 -w 0 >"$work/css/bench-1k.css"
head -c 49152 /dev/urandom | base64 -w 0 >"$work/css/bench-64k.css"
head -c 786432 /dev/urandom | base64 -w 0 >"$work/css/bench-1m.css"
head -c 1536 /dev/urandom | base64 -w 0 >"$work/nginx/index.html"
cp -r "$work/css" "$work/nginx/"
chmod -R a+rX "$work"

access=off
[ "${NGINX_LOG:-}" = file ] && access=$work/nginx-access.log
bench_nginx_conf "$work/nginx.conf" "$work" "$work/nginx" on 0 "$access"

# The guestbook, with its request log in a file or in /dev/null.
cd "$work"
out="$work/stdout.log"
[ "${LOG:-file}" = null ] && out=/dev/null
"${GUESTBOOK:-$build/cmd/main/guestbook}" >"$out" 2>"$work/stderr.log" &
server=$!
"$nginx_bin" -c "$work/nginx.conf"
trap 'kill $server 2>/dev/null; [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; sleep 0.2; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  curl -sf -o /dev/null http://127.0.0.1:1337/css/bench-1k.css && curl -sf -o /dev/null http://127.0.0.1:8080/ && break
  sleep 0.05
done
for f in bench-1k.css bench-64k.css bench-1m.css; do
  curl -sf "http://127.0.0.1:1337/css/$f" | cmp - "$work/css/$f"
  curl -sf "http://127.0.0.1:8080/css/$f" | cmp - "$work/css/$f"
done

# Adds entries until the page holds $1 of them (a fresh server has 2).
entries=2
grow_to() {
  while [ "$entries" -lt "$1" ]; do
    entries=$((entries + 1))
    curl -sf -o /dev/null -d "name=Guest+number+$entries&message=A+message+of+ordinary+length%2C+with+%3Cmarkup%3E+%26+%22quotes%22+to+escape." \
      http://127.0.0.1:1337/guestbook
  done
}

# CPU ticks (user + system) of the processes given.
ticks() {
  local sum=0 pid
  for pid in "$@"; do
    read -r -a f <"/proc/$pid/stat"
    # Fields 14 and 15 (utime, stime); the command name holds no blank here.
    sum=$((sum + f[13] + f[14]))
  done
  echo "$sum"
}
hz=$(getconf CLK_TCK)

declare -A samples
# One wrk run against $2 while counting the CPU of the processes $3...; appends
# "rate cores us-per-request" to samples[$1].
measure() {
  local label=$1 url=$2
  shift 2
  local before after
  before=$(ticks "$@")
  # wrk's own CPU time too: the client can be what bounds the rate.
  local TIMEFORMAT='%U %S'
  { time wrk -t"$threads" -c"$connections" -d"${duration}s" "$url" >"$work/wrk.txt"; } 2>"$work/wrk-time.txt"
  after=$(ticks "$@")
  if grep -q "Non-2xx\|Socket errors" "$work/wrk.txt"; then
    echo "  $label: $(grep "Non-2xx\|Socket errors" "$work/wrk.txt")" >&2
  fi
  local rate requests
  rate=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")
  requests=$(awk '/requests in/ {print $1}' "$work/wrk.txt")
  local client
  client=$(awk -v d="$duration" '{ printf "%.1f", ($1 + $2) / d }' "$work/wrk-time.txt")
  samples[$label]+="$(awk -v t=$((after - before)) -v hz="$hz" -v d="$duration" -v n="$requests" -v r="$rate" -v c="$client" \
    'BEGIN { printf "%s %.1f %.1f %s;", r, t / hz / d, t / hz * 1e6 / n, c }')"
}

nginx_pids() { pgrep -g "$(cat "$work/nginx.pid")"; }

declare -A url_g url_n
url_g[1k]=http://127.0.0.1:1337/css/bench-1k.css; url_n[1k]=http://127.0.0.1:8080/css/bench-1k.css
url_g[64k]=http://127.0.0.1:1337/css/bench-64k.css; url_n[64k]=http://127.0.0.1:8080/css/bench-64k.css
url_g[1m]=http://127.0.0.1:1337/css/bench-1m.css; url_n[1m]=http://127.0.0.1:8080/css/bench-1m.css
url_g[page10]=http://127.0.0.1:1337/; url_n[page10]=http://127.0.0.1:8080/
url_g[page1000]=http://127.0.0.1:1337/

for row in $rows; do
  case $row in
    page10) grow_to 10 ;;
    page1000) grow_to 1000 ;;
  esac
  for _ in $(seq "$repeat"); do
    measure "guestbook $row" "${url_g[$row]}" "$server"
    [ -n "${url_n[$row]:-}" ] && measure "nginx $row" "${url_n[$row]}" $(nginx_pids)
  done
done

# The median of field $2 over the samples "a b c;a b c;..." in $1.
median() {
  tr ';' '\n' <<<"$1" | awk -v f="$2" 'NF { print $f }' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "wrk -t$threads -c$connections -d${duration}s, median of $repeat; $workers workers each, $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "guestbook request log: ${LOG:-file}; nginx access log: ${NGINX_LOG:-off}"
printf '%-9s %12s %6s %8s %5s   %12s %6s %8s %5s   %6s %6s\n' row guestbook cores us/req wrk nginx cores us/req wrk rate cpu
for row in $rows; do
  g=${samples[guestbook $row]}
  n=${samples[nginx $row]:-}
  gr=$(median "$g" 1) gc=$(median "$g" 2) gu=$(median "$g" 3) gw=$(median "$g" 4)
  nr=- nc=- nu=- nw=- ratio=- cpu=-
  if [ -n "$n" ]; then
    nr=$(median "$n" 1) nc=$(median "$n" 2) nu=$(median "$n" 3) nw=$(median "$n" 4)
    ratio=$(awk -v a="$gr" -v b="$nr" 'BEGIN { printf "%.2f", a / b }')
    cpu=$(awk -v a="$gu" -v b="$nu" 'BEGIN { printf "%.2fx", a / b }')
  fi
  printf '%-9s %12s %6s %8s %5s   %12s %6s %8s %5s   %6s %6s\n' "$row" "$gr" "$gc" "$gu" "$gw" "$nr" "$nc" "$nu" "$nw" "$ratio" "$cpu"
done
echo "(cores: the server's; wrk: the cores wrk kept busy; rate: guestbook / nginx requests per second;"
echo " cpu: guestbook's CPU per request / nginx's)"
