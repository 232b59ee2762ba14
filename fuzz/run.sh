#!/usr/bin/env bash
# Builds the fuzz target (clang, sanitizers, checked tables) in build-fuzz and
# runs it on one worker for SECONDS (default 60).  The seed corpus is every
# answer file of the tree; what the fuzzer adds stays in build-fuzz/corpus for
# the next run.  A crashing input is written to fuzz/found/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DREMEZFIR_FUZZ=ON -DREMEZFIR_TESTS=OFF -DREMEZFIR_BENCH=OFF
cmake --build build-fuzz --parallel 4 --target runfuzz

seeds=build-fuzz/seeds
corpus=build-fuzz/corpus
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" fuzz/found
for f in tests/transcripts/*.in tests/reference/*.in examples/*.in; do
  cp "$f" "$seeds/$(basename "$(dirname "$f")")_$(basename "$f")"
done

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=build-fuzz/fuzz.log
status=0
build-fuzz/fuzz/runfuzz -max_total_time="$seconds" -max_len=4096 -timeout=30 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=fuzz/found/ "$corpus" "$seeds" \
  >"$log" 2>&1 || status=$?
# The finding and what led to it, or the closing figures.
if [ "$status" -ne 0 ]; then tail -n 100 "$log"; else tail -n 15 "$log"; fi
exit "$status"
