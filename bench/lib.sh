# Shared steps of the benchmark scripts; source it, then call the two functions.

# Outside the network namespace: installs wrk when missing (as root), builds the given targets
# in build dir $1, then runs the calling script again inside a network namespace of its own.
# Usage: bench_enter BUILD_DIR TARGET... -- "$0" "$@"
bench_enter() {
  local build=$1
  shift
  local targets=()
  while [ "$1" != "--" ]; do targets+=("$1"); shift; done
  shift
  if ! command -v wrk >/dev/null; then
    if [ "$(id -u)" = 0 ]; then
      DEBIAN_FRONTEND=noninteractive apt-get install -y wrk >/dev/null
    else
      echo "wrk is missing; run: sudo apt-get install -y wrk" >&2
      exit 1
    fi
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGB_TESTS=OFF -DGB_BENCH=ON >/dev/null
  ninja -C "$build" "${targets[@]}" >/dev/null
  exec env GB_BENCH_INSIDE=1 unshare -rn "$@"
}

# Inside the namespace: brings loopback up and raises the descriptor limit.
bench_inside() {
  ip link set lo up
  ulimit -n "$(ulimit -Hn)"
}

# Starts the server from BUILD_DIR (or the binary $GUESTBOOK, to measure another build) in the
# working directory $work and waits for its started line; sets $server. A script that has not prepared $work gets a fresh one with the shipped
# views, styles and pictures.
bench_start_server() {
  local build=$1
  if [ -z "${work:-}" ]; then
    work=$(mktemp -d)
    cp -r "$root/views" "$root/css" "$root/images" "$work/"
  fi
  cd "$work"
  "${GUESTBOOK:-$build/cmd/main/guestbook}" >"$work/stdout.log" 2>"$work/stderr.log" &
  server=$!
  trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 100); do
    grep -q "http server started" "$work/stdout.log" && break
    sleep 0.05
  done
}

# Writes an nginx configuration with one worker per core, listening on 127.0.0.1:8080 with the
# document root ROOT; pid and error log in DIR.
# Usage: bench_nginx_conf FILE DIR ROOT SENDFILE(on|off) CHUNK(0|32k) ACCESS_LOG(off|path)
bench_nginx_conf() {
  local access="access_log off;"
  [ "$6" != off ] && access="access_log $6;"
  cat >"$1" <<CONF
worker_processes $(nproc);
pid $2/nginx.pid;
error_log $2/nginx-error.log;
events { worker_connections 4096; }
http {
  $access
  sendfile $4;
  sendfile_max_chunk $5;
  tcp_nopush on;
  types { text/css css; text/html html; }
  server {
    listen 127.0.0.1:8080;
    root $3;
  }
}
CONF
}
