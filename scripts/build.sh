#!/usr/bin/env bash
# Builds the front-end, then the program, its headless host and the unit tests into build/.
# Arguments go to CMake's configure step (scripts/test.sh adds -DTARVELO_BUILD_BENCH=ON).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TARVELO_BUILD_DIR:-$root/build}"
jobs=$(nproc)

npm --prefix "$root/frontend" run build --silent
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
