#!/usr/bin/env bash
# Sets up, builds and runs every test suite: C++ unit tests (ctest), front-end unit tests
# (vitest), the program-level tests (node --test, one file at a time: they share the
# overlay ports and Xvfb), every fuzz target for a minute (all at once), and the linters and
# formatters (a finding fails the run, the other suites still run).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TARVELO_BUILD_DIR="${TARVELO_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

status=0
echo "== lint"
npm --prefix "$root/frontend" run lint --silent || status=1
npm --prefix "$root/frontend" run format:check --silent || status=1
# clang-format and clang-tidy over the C++ sources, with the build's compile_commands.json.
"$root/scripts/lint.sh" || status=1
echo "== C++ unit tests"
(cd "$TARVELO_BUILD_DIR" && ctest --output-on-failure -j "$(nproc)") || status=1
echo "== front-end unit tests"
npm --prefix "$root/frontend" test --silent || status=1
echo "== program-level tests"
# The overlay page is tested against the real server of the headless host; a second pass with
# a stand-in server also feeds it messages the real server never sends.
program_tests=$(cd "$root/tests" && find . -path ./node_modules -prune -o -name '*.test.mjs' -print | sort)
(cd "$root/tests" && TARVELO_OVERLAY_SERVER=host node --test --test-concurrency=1 $program_tests) || status=1
(cd "$root/tests" && TARVELO_OVERLAY_SERVER=stand-in node --test --test-concurrency=1 overlay_page/) || status=1
echo "== fuzz targets"
FUZZ_SECONDS=60 "$root/fuzz/run.sh" || status=1
exit $status
