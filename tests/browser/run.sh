#!/usr/bin/env bash
# Runs the browser test against a built guestbook binary:
#   tests/browser/run.sh build/<dir>/cmd/main/guestbook
#   tests/browser/run.sh build/<dir>/cmd/main/guestbook --screenshots DIR
# Installs what is missing (the npm packages; Debian's chromium when root),
# then runs the test inside a network namespace of its own, because the
# server always listens on port 1337.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ $# -lt 1 ]]; then
  echo "usage: $0 PATH_TO_GUESTBOOK_BINARY [--screenshots DIR]" >&2
  exit 2
fi
binary="$(realpath "$1")"
if [[ ! -x "$binary" ]]; then
  echo "$0: $binary is not an executable file" >&2
  exit 2
fi
shots=""
if [[ $# -ge 3 && "$2" == "--screenshots" ]]; then
  mkdir -p "$3"
  shots="$(realpath "$3")"
fi

find_chromium() {
  if [[ -x /usr/bin/chromium ]]; then
    echo /usr/bin/chromium
  else
    command -v chromium || true
  fi
}

chromium="$(find_chromium)"
if [[ -z "$chromium" ]]; then
  if [[ "$(id -u)" -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y chromium || { apt-get update && apt-get install -y chromium; }
    chromium="$(find_chromium)"
  else
    echo "$0: chromium is missing; install it with: sudo apt-get install -y chromium" >&2
    exit 1
  fi
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "$0: node and npm are needed; install them with: apt-get install -y nodejs npm" >&2
  exit 1
fi

# Reinstall when the installed tree is missing or older than the lock file.
if [[ ! -f "$here/node_modules/.package-lock.json" ||
      "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

export GB_BINARY="$binary" GB_CHROMIUM="$chromium" GB_SHOTS="$shots"
cd "$here"
if [[ -n "$shots" ]]; then
  command=(node screenshots.mjs)
else
  command=(node --test guestbook.test.mjs)
fi
# A new user and network namespace: only a loopback device, brought up here.
exec unshare -rn bash -c 'ip link set lo up && exec "$@"' bash "${command[@]}"
