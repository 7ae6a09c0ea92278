#!/usr/bin/env bash
# Checks the C++ sources: the layout `.clang-format` gives src/, bench/, fuzz/ and the shell's
# test probe (tests/probe/), and the checks of `.clang-tidy` over src/ and the probe, read with
# the build folder's compile_commands.json (scripts/build.sh makes it).
# Prints every finding and exits 1 when there is one.
#
#   scripts/lint.sh           # both
#   scripts/lint.sh format    # the layout only (seconds)
#   scripts/lint.sh tidy      # clang-tidy only (minutes: one process per source, in parallel)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TARVELO_BUILD_DIR:-$root/build}"
jobs=$(nproc)
what="${1:-all}"
failed=0

cd "$root"

if [[ $what == all || $what == format ]]; then
  echo "lint: clang-format"
  if ! find src tests/probe bench fuzz -name '*.cpp' -o -name '*.h' | sort | xargs -P "$jobs" -n 8 clang-format --dry-run -Werror; then
    failed=1
  fi
fi

if [[ $what == all || $what == tidy ]]; then
  echo "lint: clang-tidy"
  if [[ ! -f $build/compile_commands.json ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  fi
  # clang-tidy 16 does not know the name -std=c++23, and takes libstdc++'s <expected> only when
  # it believes the concepts of C++20's final text are there (they are, as far as <expected>
  # needs: clang 14 lacks them, which is why this is 16).
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  run-clang-tidy-16 -p "$build" -j "$jobs" -quiet \
    -extra-arg=-std=c++2b -extra-arg=-D__cpp_concepts=202002L -extra-arg=-Wno-builtin-macro-redefined \
    "$root/(src|tests/probe)/.*\\.cpp\$" >"$log" 2>&1 || failed=1
  # run-clang-tidy always asks for colours. A header's findings come once per source that
  # includes it: each is printed once.
  findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*: (warning|error): |^Error while processing' | sort -u || true)
  if [[ -n $findings ]]; then
    printf '%s\n' "$findings"
    echo "lint: $(grep -c ': warning: ' <<<"$findings" || true) clang-tidy findings" >&2
    failed=1
  fi
fi

if ((failed)); then
  echo "lint: findings above" >&2
  exit 1
fi
echo "lint: clean"
