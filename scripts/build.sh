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

# The front-end is built again only when one of its inputs changed since its last build: its
# type check and bundle take longer than the rest of a one-file rebuild, and a dist/ left as it
# is leaves the program's embedded copy, and the program's link, alone. The inputs are the files
# of frontend/ and of the overlay page (the preview's stylesheet) that git does not ignore,
# committed or not, named and hashed; the stamp lives in node_modules/, which a new install
# empties. Outside a git checkout the front-end is always built.
frontend_inputs() {
  git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 || return 0
  # A file deleted but not yet from the index is hashed as its error line.
  git -C "$root" ls-files -z --cached --others --exclude-standard -- frontend src/overlay/overlay_page |
    sort -z | (cd "$root" && xargs -0 sha1sum 2>&1 || true) | sha1sum
}
stamp="$root/frontend/node_modules/.dist-inputs"
inputs=$(frontend_inputs)
if [[ -z $inputs || ! -f $root/frontend/dist/index.html || ! -f $stamp || $(<"$stamp") != "$inputs" ]]; then
  rm -f "$stamp"
  npm --prefix "$root/frontend" run build --silent
  [[ -z $inputs ]] || echo "$inputs" >"$stamp"
fi
cmake -S "$root" -B "$build" ${generator[@]+"${generator[@]}"} -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
