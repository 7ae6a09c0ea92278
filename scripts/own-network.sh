#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback, up: the overlay's
# fixed ports 9876-9878 there are the command's alone, so suites that bind them can run beside
# each other (and beside a running program) without a lock.
#
# It also gets a mount namespace of its own with a private /tmp/.X11-unix: an Xvfb started by
# the command puts its socket file there, where an Xvfb of another namespace can neither take nor
# remove it. Started with -displayfd, Xvfb writes no lock file and picks the first number whose
# abstract socket is free, which is the namespace's own: servers of two namespaces both take :0,
# and each namespace's clients reach only its own, by either socket.
#
#   scripts/own-network.sh node --test program/startup.test.mjs
set -euo pipefail
if (($# == 0)); then
  echo "usage: scripts/own-network.sh COMMAND [ARGS...]" >&2
  exit 2
fi
flags=(--net --mount --propagation private)
# Without root a user namespace comes first, so that the new namespaces are ours to set up.
[ "$(id -u)" -eq 0 ] || flags+=(--map-root-user)
mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || true
exec unshare "${flags[@]}" sh -c 'ip link set lo up && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$@"' sh "$@"
