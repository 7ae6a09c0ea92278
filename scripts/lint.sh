#!/usr/bin/env bash
# Checks the C++ sources: the layout `.clang-format` gives src/, bench/, fuzz/ and the shell's
# test probe (tests/probe/), and the checks of `.clang-tidy` over src/ and the probe, read with
# the build folder's compile_commands.json (scripts/build.sh makes it).
# Prints every finding and exits 1 when there is one.
#
#   scripts/lint.sh           # both
#   scripts/lint.sh format    # the layout only (seconds)
#   scripts/lint.sh tidy      # clang-tidy only (minutes: one process per source, in parallel)
#   scripts/lint.sh tidy --changed
#                             # clang-tidy over what differs from main (committed or not): the
#                             # changed .cpp files, and those that include a changed header,
#                             # directly or through other headers
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TARVELO_BUILD_DIR:-$root/build}"
jobs=$(nproc)
what="${1:-all}"
changed=0
case "${2:-}" in
  "") ;;
  --changed) changed=1 ;;
  *)
    echo "usage: scripts/lint.sh [all|format|tidy [--changed]]" >&2
    exit 2
    ;;
esac
failed=0

cd "$root"

# The C++ sources clang-tidy reads (src/ and the probe) that differ from where this branch left
# main, and those that include a changed header: all of them relative to the repository.
changed_sources() {
  local base
  if ! base=$(git merge-base HEAD main 2>/dev/null || git merge-base HEAD origin/main 2>/dev/null); then
    echo "lint: no main branch here to compare with" >&2
    return 1
  fi
  local -A seen=()
  local file headers=() sources=()
  while IFS= read -r file; do
    [[ -f $file && $file =~ ^(src|tests/probe)/ && -z ${seen[$file]:-} ]] || continue
    seen[$file]=1
    case "$file" in
      *.cpp) sources+=("$file") ;;
      *.h) headers+=("$file") ;;
    esac
  done < <(git diff --name-only "$base" --; git ls-files --others --exclude-standard)
  # Includes are written from src/ ("models/playlist.h"), the probe's too.
  local header includer
  while ((${#headers[@]})); do
    header=${headers[0]}
    headers=("${headers[@]:1}")
    while IFS= read -r includer; do
      [[ -z ${seen[$includer]:-} ]] || continue
      seen[$includer]=1
      case "$includer" in
        *.cpp) sources+=("$includer") ;;
        *.h) headers+=("$includer") ;;
      esac
    done < <(grep -rlF --include='*.cpp' --include='*.h' "#include \"${header#src/}\"" src tests/probe || true)
  done
  ((${#sources[@]} == 0)) || printf '%s\n' "${sources[@]}"
}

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
  # run-clang-tidy takes the sources to check as patterns over compile_commands.json's names.
  patterns=("$root/(src|tests/probe)/.*\\.cpp\$")
  if ((changed)); then
    sources_list=$(changed_sources) || exit 2
    sources=()
    [[ -z $sources_list ]] || mapfile -t sources <<<"$sources_list"
    echo "lint: clang-tidy over ${#sources[@]} changed sources and includers of changed headers"
    patterns=()
    for source in "${sources[@]}"; do patterns+=("$root/${source//./\\.}\$"); done
  fi
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ((${#patterns[@]})); then
    # clang-tidy 16 does not know the name -std=c++23, and takes libstdc++'s <expected> only when
    # it believes the concepts of C++20's final text are there (they are, as far as <expected>
    # needs: clang 14 lacks them, which is why this is 16).
    run-clang-tidy-16 -p "$build" -j "$jobs" -quiet \
      -extra-arg=-std=c++2b -extra-arg=-D__cpp_concepts=202002L -extra-arg=-Wno-builtin-macro-redefined \
      "${patterns[@]}" >"$log" 2>&1 || failed=1
  fi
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
