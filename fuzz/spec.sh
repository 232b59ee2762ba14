#!/usr/bin/env bash
# Builds the design-file fuzz target (clang, sanitizers) in build-fuzz and runs it on
# one worker for SECONDS (default 60).  The seeds are the example specs, each
# as JSON (first byte even) or TOML (first byte odd); what the fuzzer adds
# stays in build-fuzz/spec-corpus.  A crashing input is written to fuzz/found/
# and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DREMEZFIR_FUZZ=ON -DREMEZFIR_TESTS=OFF -DREMEZFIR_BENCH=OFF
cmake --build build-fuzz --parallel 4 --target specfuzz

seeds=build-fuzz/spec-seeds
corpus=build-fuzz/spec-corpus
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" fuzz/found
for f in examples/*.json; do { printf 'J'; cat "$f"; } >"$seeds/$(basename "$f")"; done
for f in examples/*.toml; do { printf 'K'; cat "$f"; } >"$seeds/$(basename "$f")"; done

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=build-fuzz/spec-fuzz.log
status=0
build-fuzz/fuzz/specfuzz -max_total_time="$seconds" -max_len=4096 -timeout=30 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=fuzz/found/spec- "$corpus" "$seeds" \
  >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then tail -n 100 "$log"; else tail -n 15 "$log"; fi
exit "$status"
