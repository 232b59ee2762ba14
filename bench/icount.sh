#!/usr/bin/env bash
# Instruction counts of one design of each benchmark kind under callgrind, in
# three builds: the normal one; one with the routine guards compiled out
# (REMEZFIR_NO_TRACKING); and one that in addition captures no source line
# (a copy of the tree in build-bench-nowhere/src whose Where, in
# base/diag.h, is an empty stand-in).  Counted: everything inside
# run_program, the whole in-memory session of that one design.
set -euo pipefail
cd "$(dirname "$0")/.."

build() {  # build DIR SOURCE EXTRA-CMAKE-ARGS...
  local dir=$1 src=$2
  shift 2
  cmake -S "$src" -B "$dir" -DREMEZFIR_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" --parallel 4 --target onerun >/dev/null
}

build build-bench-track . -DREMEZFIR_NO_TRACKING=OFF
build build-bench-notrack . -DREMEZFIR_NO_TRACKING=ON
src=build-bench-nowhere/src
rm -rf "$src"
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard | tar -cf - --null -T - | tar -xf - -C "$src"
python3 - "$src/base/diag.h" <<'PY'
import sys
p = sys.argv[1]
s = open(p).read()
begin = s.find("// begin Where\n")
end = s.find("// end Where\n", begin)
assert begin >= 0 and end > begin, "base/diag.h no longer marks the definition of Where"
s = s[:begin] + """struct Where {
  static constexpr Where current() { return {}; }
  constexpr unsigned line() const { return 0; }
  constexpr const char* file_name() const { return ""; }
};
""" + s[end:]
open(p, "w").write(s)
PY
build build-bench-nowhere/build "$src" -DREMEZFIR_NO_TRACKING=ON

count() {  # count BINARY DESIGN
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='remezfir::run_program*' \
    "$1" "$2" 1 2>&1 | sed -n 's/.*Collected : //p'
}

printf '%-16s %14s %14s %14s %9s %9s\n' design normal no-guards no-tracking guards all
for d in lowpass32 lowpass128 hilbert127 differ64 lowpass128wide; do
  n=$(count build-bench-track/bench/onerun "$d")
  g=$(count build-bench-notrack/bench/onerun "$d")
  w=$(count build-bench-nowhere/build/bench/onerun "$d")
  awk -v d="$d" -v n="$n" -v g="$g" -v w="$w" \
    'BEGIN { printf "%-16s %14d %14d %14d %8.2f%% %8.2f%%\n", d, n, g, w, 100 * (n - g) / g, 100 * (n - w) / w }'
done
