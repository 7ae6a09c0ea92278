#!/usr/bin/env bash
# Sets up, builds and runs every test suite: C++ unit tests (ctest), front-end unit tests
# (vitest) and the program-level tests (node --test, one file at a time: they share the
# overlay ports and Xvfb).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TARVELO_BUILD_DIR="${TARVELO_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

status=0
echo "== C++ unit tests"
(cd "$TARVELO_BUILD_DIR" && ctest --output-on-failure -j "$(nproc)") || status=1
echo "== front-end unit tests"
npm --prefix "$root/frontend" test --silent || status=1
echo "== program-level tests"
(cd "$root/tests" && node --test --test-concurrency=1 $(find . -path ./node_modules -prune -o -name '*.test.mjs' -print | sort)) || status=1
exit $status
