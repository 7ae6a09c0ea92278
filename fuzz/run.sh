#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 (AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs them all at once, each for FUZZ_SECONDS (default 600). scripts/test.sh runs every target
# for 60 seconds; scripts/setup.sh installs the compiler.
#
#   fuzz/run.sh                          # every target, 10 minutes each
#   FUZZ_SECONDS=60 fuzz/run.sh bmp_reader
#
# Fails when a target does not build, or finds a crash, a leak, undefined behaviour or a broken
# check. Output and corpora go to build-fuzz/ (git-ignored); crash files land in
# build-fuzz/TARGET/artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-600}"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(playlist config ws_message bmp_reader gif_reader qr_code)

# clang 16 is the first to implement what libstdc++'s <expected> needs (conditionally trivial
# destructors); it still announces an older concepts level, which <expected> checks for.
if ! command -v clang++-16 >/dev/null; then
  echo "fuzz: clang++-16 is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi
cxx=(clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L
     -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
     -I"$root/src")
# A run after a small change rebuilds little.
if command -v ccache >/dev/null; then cxx=(ccache "${cxx[@]}"); fi

models=()
for f in "$root"/src/json/*.cpp "$root"/src/models/*.cpp; do
  case "$f" in *_test.cpp|*_test_support.cpp|*_bench.cpp|*_fuzz.cpp) continue ;; esac
  models+=("$f")
done

# The sources a target is built from besides its own file, and the libraries it links.
sources_of() {
  case "$1" in
    # The picture readers live with the picture command.
    bmp_reader | gif_reader) printf '%s\n' "$root/src/pictures/$1.cpp" "$root/src/pictures/box_shrink.cpp" ;;
    # The overlay server's QR-code answers: libqrencode and libpng draw the pictures.
    qr_code) printf '%s\n' "${models[@]}" "$root/src/overlay/qr_code.cpp" ;;
    *) printf '%s\n' "${models[@]}" ;;
  esac
}
libraries_of() {
  case "$1" in
    qr_code) echo -lqrencode -lpng16 ;;
  esac
}
object_of() {
  local name=${1#"$root/src/"}
  echo "$out/objects/${name//\//_}.o"
}

# Compiles every source the targets share once, however many targets link it (four read the
# models), a core each; its log is beside the object.
compile_objects() {
  local source object running=0 status=0
  mkdir -p "$out/objects"
  while IFS= read -r source; do
    if ((running >= $(nproc))); then
      wait -n || status=1
      running=$((running - 1))
    fi
    object=$(object_of "$source")
    { "${cxx[@]}" -c "$source" -o "$object" >"$object.log" 2>&1 ||
      { echo "fuzz: $source did not build (see $object.log)" >&2; exit 1; }; } &
    running=$((running + 1))
  done < <(for t in "${targets[@]}"; do sources_of "$t"; done | sort -u)
  while ((running > 0)); do
    wait -n || status=1
    running=$((running - 1))
  done
  return $status
}

# Builds and runs one target; its exit status says whether it found anything.
fuzz_one() {
  local t=$1 objects=() source
  while IFS= read -r source; do objects+=("$(object_of "$source")"); done < <(sources_of "$t")
  mkdir -p "$out/$t/corpus" "$out/$t/artifacts"
  # shellcheck disable=SC2046 # the libraries are separate words
  if ! "${cxx[@]}" "${objects[@]}" "$root/fuzz/${t}_fuzz.cpp" $(libraries_of "$t") -o "$out/${t}_fuzz" \
      >"$out/$t/build.log" 2>&1; then
    echo "fuzz: $t did not build (see $out/$t/build.log)" >&2
    return 1
  fi
  (cd "$out/$t" && "$out/${t}_fuzz" -max_total_time="$seconds" -artifact_prefix="$out/$t/artifacts/" \
      corpus "$root/fuzz/seeds/$t" >"$out/$t/run.log" 2>&1)
}

mkdir -p "$out"
if ! compile_objects; then
  echo "fuzz: FAILED: the sources above did not build" >&2
  exit 1
fi
pids=()
for t in "${targets[@]}"; do
  rm -f "$out/$t/artifacts/"*
  fuzz_one "$t" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}" && [ -z "$(ls -A "$out/$t/artifacts" 2>/dev/null)" ]; then
    echo "fuzz: $t: $(grep -h -E '^Done [0-9]+ runs' "$out/$t/run.log" | tail -1)"
  else
    status=1
    echo "fuzz: $t FAILED" >&2
    [ -f "$out/$t/run.log" ] && grep -h -E 'ERROR|SUMMARY|==[0-9]+==' "$out/$t/run.log" | head -20 >&2
    ls "$out/$t/artifacts" >&2 2>/dev/null || true
  fi
done
exit $status
