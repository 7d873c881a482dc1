#!/usr/bin/env bash
# Hostile requests, run by hand (never by CI): for each class of hostile input, the server's
# resident memory and CPU seconds per hostile request, or what it answered where the answer is
# the fault. Each class runs against a fresh server started from the given binary, so the same
# script measures a build before and after a change. The traffic goes to 127.0.0.1:1337 only,
# in a network namespace of its own, is bounded in count and time, and the script stops by
# itself (at most 15 minutes); the servers' working folders are on a tmpfs of the namespace,
# which also holds the sparse file of 2^63-1 bytes for the range class.
# Needs python3 and unshare (util-linux); about 1.2 GiB of free memory for a faulty binary.
# Usage: bench/hostile/run.sh path/to/guestbook
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/guestbook" >&2
  exit 2
fi
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

if [ -z "${GB_HOSTILE_INSIDE:-}" ]; then
  exec env GB_HOSTILE_INSIDE=1 timeout --kill-after=10 900 unshare -rnm "$0" "$binary"
fi

ip link set lo up
ulimit -c 0
work=$(mktemp -d)
mount -t tmpfs -o size=1g,mode=700 hostile "$work"
trap 'umount "$work" 2>/dev/null; rmdir "$work"' EXIT
python3 "$here/hostile.py" "$binary" "$work"
