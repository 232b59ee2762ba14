#!/usr/bin/env bash
# Builds the server's request-handling fuzz target (clang, sanitizers) in
# build-fuzz and runs it on one worker for SECONDS (default 60).  The seeds are
# requests for the page and its files, and each example spec sent as a design
# and as exports, with the first byte choosing the body's piece size; what the
# fuzzer adds stays in build-fuzz/serve-corpus.  A crashing input is written
# to fuzz/found/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DREMEZFIR_FUZZ=ON -DREMEZFIR_TESTS=OFF -DREMEZFIR_BENCH=OFF
cmake --build build-fuzz --parallel 4 --target servefuzz

seeds=build-fuzz/serve-seeds
corpus=build-fuzz/serve-corpus
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" fuzz/found
crlf=$'\r\n'
request() {  # FILE PIECE METHOD TARGET HEADERS BODY
  printf '%s%s %s HTTP/1.1%sHost: 127.0.0.1:8080%s%s%s%s' "$2" "$3" "$4" "$crlf" "$crlf" "$5" \
    "$crlf" "$6" >"$seeds/$1"
}
request page A GET / "" ""
request app B GET /app.js "Origin: http://127.0.0.1:8080$crlf" ""
request missing C GET /%2e%2e/etc/passwd "" ""
request wrong D DELETE /api/design "" ""
for f in examples/*.json; do
  body=$(cat "$f")
  n=$(basename "$f" .json)
  request "$n-design" E POST /api/design \
    "Content-Type: application/json${crlf}Content-Length: ${#body}$crlf" "$body"
  request "$n-export" '!' POST '/api/export?format=csv&quantize=12' \
    "Content-Type: application/json$crlf" "$body"
  request "$n-form" z POST '/api/export?format=h' \
    "Content-Type: application/x-www-form-urlencoded$crlf" "$body"
done

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=build-fuzz/serve-fuzz.log
status=0
build-fuzz/fuzz/servefuzz -max_total_time="$seconds" -max_len=8192 -timeout=30 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=fuzz/found/serve- "$corpus" "$seeds" \
  >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then tail -n 100 "$log"; else tail -n 15 "$log"; fi
exit "$status"
