#!/usr/bin/env bash
# Builds the libFuzzer targets of the JSON record readers with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them, both at once, for FUZZ_SECONDS each (default 600).
#
#   fuzz/run.sh                 # playlist and config, 10 minutes each
#   FUZZ_SECONDS=60 fuzz/run.sh playlist
#
# Not part of CI. Output and corpora go to build-fuzz/ (git-ignored); crashes land there too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-600}"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(playlist config)

# clang 16 is the first to implement what libstdc++'s <expected> needs (conditionally trivial
# destructors); it still announces an older concepts level, which <expected> checks for.
if ! command -v clang++-16 >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang-16 libclang-rt-16-dev >/dev/null
fi
cxx=(clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L
     -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
     -I"$root/src")

mkdir -p "$out"
sources=()
for f in "$root"/src/models/*.cpp; do
  case "$f" in *_test.cpp|*_bench.cpp|*_fuzz.cpp) continue ;; esac
  sources+=("$f")
done

pids=()
for t in "${targets[@]}"; do
  # The picture readers live with the picture commands.
  extra=()
  case "$t" in jpeg_dc_reader | bmp_reader | qoi_reader | png_interlaced_reader | exr_reader | gif_reader) extra=("$root/src/commands/$t.cpp") ;; esac
  case "$t" in png_interlaced_reader) extra+=("$root/src/commands/box_shrink.cpp" -lpng16 -lz) ;; esac
  case "$t" in exr_reader) extra+=($(pkg-config --cflags --libs OpenEXR)) ;; esac
  case "$t" in gif_reader) extra+=("$root/src/commands/box_shrink.cpp") ;; esac
  # The QR-code answers of the overlay server: libqrencode and libpng draw the pictures.
  case "$t" in qr_code) extra=("$root/src/services/websocket/qr_code.cpp" -lqrencode -lpng16) ;; esac
  "${cxx[@]}" "${sources[@]}" "${extra[@]}" "$root/fuzz/${t}_fuzz.cpp" -o "$out/${t}_fuzz"
  # Each target works in its own folder: with -jobs libFuzzer writes fuzz-0.log to the current one.
  mkdir -p "$out/$t/corpus" "$out/$t/artifacts"
  (cd "$out/$t" && "$out/${t}_fuzz" -max_total_time="$seconds" -jobs=1 -workers=1 \
      -artifact_prefix="$out/$t/artifacts/" corpus "$root/fuzz/seeds/$t" \
      >"$out/$t/run.log" 2>&1) &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
for t in "${targets[@]}"; do
  echo "== $t"
  grep -h -E 'DONE|ERROR|Done [0-9]+ runs' "$out/$t"/fuzz-*.log 2>/dev/null | tail -3 || true
  ls "$out/$t/artifacts"
done
exit $status
