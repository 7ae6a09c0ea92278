#!/usr/bin/env bash
# Builds the front-end, then the program, its headless host and the unit tests into build/.
# Arguments go to CMake's configure step (scripts/test.sh adds -DTARVELO_BUILD_BENCH=ON).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TARVELO_BUILD_DIR:-$root/build}"
jobs=$(nproc)

# A new build folder is made for Ninja: unlike Make it starts a target's sources while the
# libraries they link to are still building, which shortens a rebuild after a header edit.
# A folder made earlier keeps the generator it was made with.
generator=()
if [[ ! -f $build/CMakeCache.txt ]] && command -v ninja >/dev/null; then generator=(-G Ninja); fi

npm --prefix "$root/frontend" run build --silent
cmake -S "$root" -B "$build" ${generator[@]+"${generator[@]}"} -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
