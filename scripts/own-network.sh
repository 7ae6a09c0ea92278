#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback, up: the overlay's
# fixed ports 9876-9878 there are the command's alone, so suites that bind them can run beside
# each other (and beside a running program) without a lock.
#
#   scripts/own-network.sh node --test program/startup.test.mjs
set -euo pipefail
if (($# == 0)); then
  echo "usage: scripts/own-network.sh COMMAND [ARGS...]" >&2
  exit 2
fi
flags=(--net)
# Without root a user namespace comes first, so that the new network namespace is ours to set up.
[ "$(id -u)" -eq 0 ] || flags+=(--map-root-user)
exec unshare "${flags[@]}" sh -c 'ip link set lo up && exec "$@"' sh "$@"
