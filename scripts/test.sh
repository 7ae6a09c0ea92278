#!/usr/bin/env bash
# Sets up, builds and runs the tests, one layer or all of them (no argument: all, as CI runs them).
#
#   scripts/test.sh            # every layer
#   scripts/test.sh cpp        # the C++ unit tests (ctest); the benchmarks are compiled, not run
#   scripts/test.sh frontend   # the front-end's unit tests (Vitest)
#   scripts/test.sh program    # the program-level tests of tests/ (tests/run.mjs: several files
#                              # at once, each in a network namespace of its own)
#   scripts/test.sh fuzz       # every fuzz target for a minute, all at once
#   scripts/test.sh lint       # ESLint, Prettier, clang-format, clang-tidy
#   scripts/test.sh quick      # while working: builds what changed (the front-end only when one
#                              # of its files did), runs the C++ tests but those labelled `long`,
#                              # and the front-end tests the change reaches (vitest --changed)
#
# quick runs the tests of what changed since its last run that passed (build/.quick-passed; the
# first run takes every C++ test but the long ones, and the front-end tests reached by what differs
# from main). It is not part of the full run, which runs every test.
#
# Several layers may be named. A failing layer fails the run, the others still run; the wall
# time of each is printed at the end. When lint runs with other layers it runs beside them at
# the lowest priority: it takes the cores only while the tests wait, so their timings hold.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TARVELO_BUILD_DIR="${TARVELO_BUILD_DIR:-$root/build}"
all_layers=(lint cpp frontend program fuzz)
other_layers=(quick)

layers=("$@")
((${#layers[@]})) || layers=("${all_layers[@]}")
for layer in "${layers[@]}"; do
  if [[ " ${all_layers[*]} ${other_layers[*]} " != *" $layer "* ]]; then
    echo "usage: scripts/test.sh [lint|cpp|frontend|program|fuzz|quick]..." >&2
    exit 2
  fi
done
wants() { [[ " ${layers[*]} " == *" $1 "* ]]; }

# Runs a command in a network namespace of its own where that is allowed (the overlay tests bind
# fixed ports, which a running program or another run may hold), as it is otherwise.
if "$root/scripts/own-network.sh" true 2>/dev/null; then
  own_network=("$root/scripts/own-network.sh")
else
  own_network=()
fi

layer_lint() {
  local status=0
  npm --prefix "$root/frontend" run lint --silent || status=1
  npm --prefix "$root/frontend" run format:check --silent || status=1
  # clang-format and clang-tidy over the C++ sources, with the build's compile_commands.json.
  "$root/scripts/lint.sh" || status=1
  return $status
}
layer_cpp() {
  (cd "$TARVELO_BUILD_DIR" && ${own_network[@]+"${own_network[@]}"} ctest --output-on-failure -j "$(nproc)")
}
layer_frontend() {
  npm --prefix "$root/frontend" test --silent
}
layer_program() {
  (cd "$root/tests" && node run.mjs)
}
layer_fuzz() {
  FUZZ_SECONDS=60 "$root/fuzz/run.sh"
}
# The labels of the C++ tests a change reaches: those of the test programs linked since the last
# quick run that passed (ninja links exactly the programs a change reaches; tarvelo_<label>_tests),
# and `programs` when the program or the headless host was. Nothing when no stamp says what passed
# last, or when a file the tests read changed since: then every test runs.
quick_cpp_labels() {
  local stamp=$1 program label
  [[ -f $stamp ]] || return 1
  [[ -z $(find "$root/tests/fixtures" "$root/src" \( -path "$root/tests/fixtures/*" -o -path '*/testdata/*' \) \
    -type f -newer "$stamp" -print -quit) ]] || return 1
  for program in "$TARVELO_BUILD_DIR"/tests/tarvelo_*_tests; do
    [[ $program -nt $stamp ]] || continue
    label=${program##*/tarvelo_}
    echo "${label%_tests}"
  done
  if [[ $TARVELO_BUILD_DIR/tarvelo -nt $stamp || $TARVELO_BUILD_DIR/tarvelo-headless -nt $stamp ]]; then echo programs; fi
}
layer_quick() {
  local status=0 base labels started stamp="$TARVELO_BUILD_DIR/.quick-passed" selection=()
  # Files changed from here on are newer than the stamp this run leaves: the next run takes them.
  started=$(date +%s.%N)
  if labels=$(quick_cpp_labels "$stamp"); then selection=(--label-regex "^($(paste -sd'|' <<<"$labels"))\$"); fi
  if ((${#selection[@]})) && [[ -z $labels ]]; then
    echo "no C++ test program was linked since the last quick run that passed"
  elif ! (cd "$TARVELO_BUILD_DIR" && ${own_network[@]+"${own_network[@]}"} ctest ${selection[@]+"${selection[@]}"} \
    --label-exclude long --output-on-failure --progress -j "$(nproc)"); then
    status=1
  fi
  # The front-end tests that import a file changed since the last quick run that passed (Vitest
  # follows the imports, so the other tests that pin the same rule run too); without a stamp, those
  # reached by what differs from main. Vitest takes seconds to start: it is not started for nothing.
  local changed=()
  if [[ -f $stamp ]]; then
    mapfile -t changed < <(find "$root/frontend" -path "$root/frontend/node_modules" -prune -o \
      -path "$root/frontend/dist" -prune -o -type f -newer "$stamp" -print)
    if ((${#changed[@]})); then
      (cd "$root/frontend" && node_modules/.bin/vitest related --run --passWithNoTests "${changed[@]}") || status=1
    fi
  else
    base=$(git -C "$root" merge-base HEAD main 2>/dev/null || echo HEAD)
    (cd "$root/frontend" && node_modules/.bin/vitest run --changed "$base" --passWithNoTests) || status=1
  fi
  ((status)) || touch -d "@$started" "$stamp"
  return $status
}

declare -A seconds outcome
times=$(mktemp -d)
trap 'rm -rf "$times"' EXIT
# Runs step $1 (a layer_ function or a command), noting its wall time and outcome.
timed() {
  local name=$1 start=$SECONDS
  shift
  if "$@"; then outcome[$name]=ok; else outcome[$name]=FAILED; fi
  seconds[$name]=$((SECONDS - start))
}
report() {
  echo "== wall time per step"
  local name
  for name in set-up build "${all_layers[@]}" "${other_layers[@]}"; do
    [[ -n ${seconds[$name]:-} ]] || continue
    printf '   %-9s %3d:%02d  %s\n' "$name" $((seconds[$name] / 60)) $((seconds[$name] % 60)) "${outcome[$name]}"
  done
  printf '   %-9s %3d:%02d\n' total $((SECONDS / 60)) $((SECONDS % 60))
}

timed set-up "$root/scripts/setup.sh"
if [[ ${outcome[set-up]} == ok ]] && (wants cpp || wants program || wants quick); then
  # The benchmarks are compiled with the C++ tests, so that a change that breaks them shows;
  # running them is for whoever measures (bench/).
  if wants cpp; then timed build "$root/scripts/build.sh" -DTARVELO_BUILD_BENCH=ON; else timed build "$root/scripts/build.sh"; fi
fi
if [[ ${outcome[set-up]} != ok || ${outcome[build]:-ok} != ok ]]; then
  report
  exit 1
fi

lint_pid=
if wants lint; then
  if ((${#layers[@]} > 1)); then
    (
      renice -n 19 -p $BASHPID >/dev/null || true
      timed lint layer_lint
      echo "${seconds[lint]} ${outcome[lint]}" >"$times/lint"
    ) >"$times/lint.log" 2>&1 &
    lint_pid=$!
  else
    echo "== lint"
    timed lint layer_lint
  fi
fi
for layer in cpp frontend program fuzz quick; do
  wants "$layer" || continue
  echo "== $layer"
  timed "$layer" "layer_$layer"
done
if [[ -n $lint_pid ]]; then
  wait "$lint_pid" || true
  echo "== lint (ran beside the tests)"
  cat "$times/lint.log"
  if ! read -r "seconds[lint]" "outcome[lint]" <"$times/lint"; then
    seconds[lint]=0 outcome[lint]=FAILED
  fi
fi

report
for name in "${!outcome[@]}"; do
  [[ ${outcome[$name]} == ok ]] || exit 1
done
