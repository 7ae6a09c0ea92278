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
#
# Several layers may be named. A failing layer fails the run, the others still run; the wall
# time of each is printed at the end. When lint runs with other layers it runs beside them at
# the lowest priority: it takes the cores only while the tests wait, so their timings hold.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TARVELO_BUILD_DIR="${TARVELO_BUILD_DIR:-$root/build}"
all_layers=(lint cpp frontend program fuzz)

layers=("$@")
((${#layers[@]})) || layers=("${all_layers[@]}")
for layer in "${layers[@]}"; do
  if [[ " ${all_layers[*]} " != *" $layer "* ]]; then
    echo "usage: scripts/test.sh [lint|cpp|frontend|program|fuzz]..." >&2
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
  for name in set-up build "${all_layers[@]}"; do
    [[ -n ${seconds[$name]:-} ]] || continue
    printf '   %-9s %3d:%02d  %s\n' "$name" $((seconds[$name] / 60)) $((seconds[$name] % 60)) "${outcome[$name]}"
  done
  printf '   %-9s %3d:%02d\n' total $((SECONDS / 60)) $((SECONDS % 60))
}

timed set-up "$root/scripts/setup.sh"
if [[ ${outcome[set-up]} == ok ]] && (wants cpp || wants program); then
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
for layer in cpp frontend program fuzz; do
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
