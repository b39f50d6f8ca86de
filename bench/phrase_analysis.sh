#!/usr/bin/env bash
# Times the page-layout analysis: the line building of a whole document and
# the smart phrase reading (text blocks, column-gap search, reading order) of
# every page, on
#   1. a generated 300-page two-column book (tests/fixtures/make_columns_pdf.py);
#   2. real PDFs from Debian documentation packages (the densest pages);
#   3. generated two-column pages of shrinking font size, to show how the
#      cost grows with the characters on a page;
#   4. generated table pages where every word is a block of its own, and
#      one where neighbouring cells join into blocks of uneven widths (the
#      worst case: the column search runs into its candidate limit).
# Each PDF goes through sheetmine at 96 dpi first (not timed).
#
#   bash bench/phrase_analysis.sh [build-folder] [file.pdf[.gz] ...]
#
# Default build folder: build/ (made by scripts/build); a sanitizer build is
# several times slower and says little. The bench program is compiled here
# against that folder's engine library. Not a test: it never fails on a slow
# result.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
sheetmine="$build/bin/sheetmine"
[ -x "$sheetmine" ] || { echo "bench: $sheetmine not found (run bash scripts/build)" >&2; exit 1; }
[ -f "$build/engine/libengine.a" ] || { echo "bench: $build/engine/libengine.a not found" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/phrase_analysis.XXXXXX")"
trap 'rm -rf "$work"' EXIT

bench="$work/phrase_analysis_bench"
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -o "$bench" "$root/bench/phrase_analysis_bench.cpp" \
  -I"$root/engine/system" -I"$root/engine/book" -I"$root/engine/analysis" -I"$root/engine/script" -I"$root/engine/jobs" -I"$root/extractor/schema" $(wx-config --cxxflags base,core) \
  $(pkg-config --cflags wxsqlite3-3.2 lua5.1-c++) \
  "$build/engine/libengine.a" "$(find "$build/extractor/schema" -name '*.a' | head -1)" \
  $(pkg-config --libs wxsqlite3-3.2 lua5.1-c++) $(wx-config --libs base,core)

# mine PDF NAME: the database of PDF in $work/NAME/data.sqlite.
mine() {
  local pdf="$1" dir="$work/$2"
  mkdir -p "$dir"
  case "$pdf" in
    *.gz) gunzip -c "$pdf" >"$dir/source.pdf"; pdf="$dir/source.pdf" ;;
  esac
  "$sheetmine" -r 96 -d "$dir" "$pdf" >/dev/null
}

# summary NAME: per-page figures of the bench output $work/NAME.out.
summary() {
  local median
  median="$(awk '$1 == "page" { print $7 }' "$work/$1.out" | sort -g | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : 0 }')"
  awk -v name="$1" -v med="$median" '
    $1 == "lines" { pages = $2; lines = $3 }
    $1 == "page" { n++; t += $7; c += $3; if ($7 > max) { max = $7; slow = $2; sc = $3; cand = $5 }
                   if ($5 > maxcand) maxcand = $5; trunc += $6 }
    END {
      printf "%-22s %4d pages %6.0f chars/page  lines %6.3f ms/page  phrases mean %7.3f median %7.3f ms/page\n", name, pages, n ? c / n : 0, pages ? lines * 1000 / pages : 0, n ? t / n : 0, med
      printf "%-22s slowest page %d: %.3f ms, %d characters, %d candidates; most candidates on a page %d; pages stopped at the limit %d\n", "", slow, max, sc, cand, maxcand, trunc
    }' "$work/$1.out"
}

echo "== generated 300-page two-column book"
/usr/bin/python3 "$root/tests/fixtures/make_columns_pdf.py" "$work/book.pdf" --pages 300
mine "$work/book.pdf" book
"$bench" "$work/book/data.sqlite" >"$work/book.out"
summary book

echo "== real PDFs from Debian documentation packages"
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  for f in /usr/share/doc/gnucobol3/gnucobol.pdf.gz \
           /usr/share/doc/valgrind/valgrind_manual.pdf.gz \
           /usr/share/doc/nettle-dev/nettle.pdf.gz \
           /usr/share/doc/libtasn1-doc/libtasn1.pdf; do
    [ -f "$f" ] && files+=("$f")
  done
fi
for f in "${files[@]}"; do
  name="$(basename "$f" .gz)"
  name="${name%.pdf}"
  mine "$f" "$name"
  "$bench" "$work/$name/data.sqlite" >"$work/$name.out"
  summary "$name"
done

echo "== cost by characters per page (two-column pages, 9 per size)"
printf "%8s %12s %12s %12s\n" size chars/page "median ms" candidates
for size in 16 12 10 8 6 5 4; do
  /usr/bin/python3 "$root/tests/fixtures/make_columns_pdf.py" "$work/s$size.pdf" --pages 9 --size "$size"
  mine "$work/s$size.pdf" "s$size"
  "$bench" "$work/s$size/data.sqlite" >"$work/s$size.out"
  # The median page time: the pages are alike, and the median shrugs off a
  # page that another process slowed down.
  median="$(awk '$1 == "page" { print $7 }' "$work/s$size.out" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
  awk -v size="$size" -v med="$median" '$1 == "page" { n++; c += $3; k += $5 }
    END { printf "%8s %12.0f %12.3f %12.0f\n", size, c / n, med, k / n }' "$work/s$size.out"
done | tee "$work/growth.txt"
awk 'NR == 1 { c0 = $2; t0 = $3 } { c1 = $2; t1 = $3 }
  END { if (c1 > c0 && t0 > 0) printf "growth: time ~ characters^%.2f between %.0f and %.0f characters per page\n", log(t1 / t0) / log(c1 / c0), c0, c1 }' \
  "$work/growth.txt"

echo "== table pages: every word its own block; last, cells joined in pairs"
for grid in 8x30 12x50 16x68 12x50:6; do
  name="t${grid/:/c}"
  cells=()
  [[ "$grid" == *:* ]] && cells=(--cell-chars "${grid#*:}")
  /usr/bin/python3 "$root/tests/fixtures/make_columns_pdf.py" "$work/$name.pdf" --table "${grid%%:*}" --pages 3 "${cells[@]}"
  mine "$work/$name.pdf" "$name"
  "$bench" "$work/$name/data.sqlite" >"$work/$name.out"
  summary "$name"
done
