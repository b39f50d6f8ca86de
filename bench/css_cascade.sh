#!/usr/bin/env bash
# Times the CSS cascade inside the HTML converter: one generated page of
# 50,000 elements converted without a style sheet and with a 20,000-rule
# sheet in its head, in the same run, so the two times compare directly.
# Without the rule index the styled page would match every element against
# every rule (10^9 selector tests).
#
#   bash bench/css_cascade.sh [build-folder] [rules] [sections]
#
# Default build folder: build/ (made by scripts/build); a sanitizer build is
# several times slower and says little. The bench program is compiled here
# against that folder's compiler libraries. Not a test: it never fails on a
# slow result.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rules="${2:-20000}"
sections="${3:-5000}"
libs=()
for lib in html script output core; do
  a="$build/compiler/$lib/libcompiler_$lib.a"
  [ -f "$a" ] || { echo "bench: $a not found (run bash scripts/build)" >&2; exit 1; }
  libs+=("$a")
done

work="$(mktemp -d "${TMPDIR:-/tmp}/css_cascade.XXXXXX")"
trap 'rm -rf "$work"' EXIT

bench="$work/css_cascade_bench"
g++ -std=c++20 -O2 -o "$bench" "$root/bench/css_cascade_bench.cpp" \
  -I"$root/compiler/html" -I"$root/compiler/script" -I"$root/compiler/output" \
  -I"$root/compiler/core" "${libs[@]}"

"$bench" "$work" "$rules" "$sections" | tee "$work/out.txt"
awk '$1 == "without-sheet" { a = $2 } $1 == "with-sheet" { b = $2 }
  END { if (a > 0) printf "styled / plain: %.2f\n", b / a }' "$work/out.txt"
