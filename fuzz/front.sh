#!/usr/bin/env bash
# Builds the front ends' fuzz targets (clang, sanitizers) in build-fuzz and
# runs each on one worker for SECONDS (default 40): tapsfuzz (the taps files
# `firdesign check` reads), flagfuzz (firdesign's command line) and batchfuzz
# (the input of --batch).  The seeds are files of every format firdesign
# writes, command lines of the README and the example specs as JSON lines;
# what the fuzzers add stays in build-fuzz/<target>-corpus.  A crashing input
# is written to fuzz/found/<target>- and fails the run.  TARGETS="tapsfuzz"
# runs some of them only.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-40}
targets=${TARGETS:-tapsfuzz flagfuzz batchfuzz}

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DREMEZFIR_FUZZ=ON -DREMEZFIR_TESTS=OFF -DREMEZFIR_BENCH=OFF
# shellcheck disable=SC2086
cmake --build build-fuzz --parallel 3 --target $targets

seeds() {  # the seed folder of a target, made afresh
  local dir=build-fuzz/$1-seeds
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "$dir"
}

# The first byte of a taps input chooses the design (bit 0: Hilbert) and the
# quantization (bit 1); '@' is a lowpass, 'A' a Hilbert transformer.  The
# seeds are named .seed, so that the tree's C++ checks pass the exported .h.
dir=$(seeds tapsfuzz)
for f in fuzz/seeds/taps/*; do
  first=@
  case $f in *hilbert*) first=A ;; esac
  { printf '%s' "$first"; cat "$f"; } >"$dir/$(basename "$f")"
done

# Command lines, the arguments split at NUL bytes.
dir=$(seeds flagfuzz)
line() { local name=$1; shift; printf '%s\0' "$@" | head -c -1 >"$dir/$name"; }
line lowpass --fs 48000 --taps 71 --band 0:9600:1 --band 12000:24000:0:50 --ripple 0.1 --atten 80
line auto --fs 8000 --taps auto --band 0:200:0 --band 300:3400:1 --band 3600:4000:0 \
  --ripple 0.5 --atten 60
line quantized --fs 8000 --taps 63 --band 0:3000:1 --band 3400:4000:0:10 --quantize 16 --float \
  --name lowpass_q15 -q
line hilbert --taps 31 --type hilbert --band 0.05:0.45:1 --engine classic --grid-density 16
line folder . --taps 11

# JSON lines: the example specs one per line, and all of them together with a
# blank line and a bad one; the first byte sets the read size and the threads.
dir=$(seeds batchfuzz)
for f in examples/*.json; do { printf 'x'; tr -d '\n' <"$f"; echo; } >"$dir/$(basename "$f")"; done
{ printf '\x07'; for f in examples/*.json; do tr -d '\n' <"$f"; echo; done; echo; echo '{"taps":'; } \
  >"$dir/mixed"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p fuzz/found
status=0
for target in $targets; do
  # Absolute paths: flagfuzz runs in a folder of its own.
  corpus=$PWD/build-fuzz/$target-corpus
  log=build-fuzz/$target.log
  mkdir -p "$corpus"
  echo "== $target ($seconds s)"
  result=0
  build-fuzz/fuzz/"$target" -max_total_time="$seconds" -max_len=4096 -timeout=30 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$PWD/fuzz/found/$target-" \
    "$corpus" "$PWD/build-fuzz/$target-seeds" >"$log" 2>&1 || result=$?
  # The finding and what led to it, or the closing figures.
  if [ "$result" -ne 0 ]; then tail -n 100 "$log"; status=$result; else tail -n 12 "$log"; fi
done
exit "$status"
