#!/usr/bin/env bash
# Times the book writer's PalmDOC coder against gzip -1 on the same bytes in
# the same run: the largest plain-text file that Debian's documentation
# packages installed here (or the file given), cut into 4,096-byte text
# records, compressed and then decoded. Each side's fastest of five runs
# counts.
#
#   bash bench/palmdoc.sh [build-folder] [file]
#
# Default build folder: build/ (made by scripts/build); the bench program is
# compiled here against that folder's compiler libraries, which must be an
# optimised build (a Debug or sanitizer build runs several times slower and
# says nothing about the coder). Goals: compression at 50 MB/s or more and
# within 1.5 times gzip -1's time; decoding at 200 MB/s or more. Not a test:
# it reports, it never fails on a slow result.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
file="${2:-}"
for lib in compiler/output/libcompiler_output.a compiler/core/libcompiler_core.a; do
  [ -f "$build/$lib" ] || { echo "bench: $build/$lib not found (run bash scripts/build)" >&2; exit 1; }
done

if [ -z "$file" ]; then
  # The largest file under /usr/share/doc that is text (grep -I finds no
  # binary bytes in it), leaving out compressed files.
  file="$(find /usr/share/doc -type f -size +64k \
      ! -name '*.gz' ! -name '*.bz2' ! -name '*.xz' ! -name '*.zip' ! -name '*.pdf' \
      -printf '%s %p\n' 2>/dev/null | sort -rn | while read -r _ path; do
        if grep -Iq . "$path"; then echo "$path"; break; fi
      done)"
  [ -n "$file" ] || { echo "bench: no plain text found under /usr/share/doc; give a file" >&2; exit 1; }
fi

type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)"
sanitize="$(sed -n 's/^FOLIVANE_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)"
case "$type:$sanitize" in
  Release:OFF|Release:|RelWithDebInfo:OFF|RelWithDebInfo:|MinSizeRel:OFF|MinSizeRel:) ;;
  *) echo "bench: $build is a '$type' build (sanitizers: ${sanitize:-unset}); time an optimised one (scripts/build)" >&2; exit 1 ;;
esac

work="$(mktemp -d "${TMPDIR:-/tmp}/palmdoc_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -o "$work/palmdoc_bench" "$root/bench/palmdoc_bench.cpp" \
  -I"$root/compiler/output" -I"$root/compiler/core" \
  "$build/compiler/output/libcompiler_output.a" "$build/compiler/core/libcompiler_core.a"

cp "$file" "$work/text"   # both sides read the same bytes from the same place
size=$(stat -c %s "$work/text")
echo "file: $file ($size bytes)"
"$work/palmdoc_bench" "$work/text" >"$work/ours"
sed -n 1p "$work/ours"

# gzip -1 on the whole file, fastest of five, timed like the coder above.
best=""
TIMEFORMAT=%R
for _ in 1 2 3 4 5; do
  t=$( { time gzip -1 -c "$work/text" >"$work/text.gz"; } 2>&1 )
  best=$(awk -v t="$t" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
done
gz=$(stat -c %s "$work/text.gz")

awk -v size="$size" -v gzt="$best" -v gz="$gz" '
  $1 == "bytes" { compressed = $6 }
  $1 == "compress" { ct = $2; cm = $3 }
  $1 == "decode" { dt = $2; dm = $3 }
  END {
    printf "PalmDOC compress  %8.4f s  %7.1f MB/s  %5.1f%% of the size\n", ct, cm, 100 * compressed / size
    printf "gzip -1           %8.4f s  %7.1f MB/s  %5.1f%% of the size\n", gzt, size / 1e6 / gzt, 100 * gz / size
    printf "PalmDOC decode    %8.4f s  %7.1f MB/s\n", dt, dm
    printf "compress time / gzip -1 time: %.2f (goal: at most 1.50); compress %s 50 MB/s; decode %s 200 MB/s\n",
      ct / gzt, (cm >= 50 ? "meets" : "misses"), (dm >= 200 ? "meets" : "misses")
  }' "$work/ours"
