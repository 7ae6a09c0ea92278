#!/usr/bin/env bash
# Sets up, builds and starts the program (under a virtual display when there is none).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$root/build/tarvelo"
fi
exec "$root/build/tarvelo"
