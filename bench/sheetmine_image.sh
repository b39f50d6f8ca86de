#!/usr/bin/env bash
# Times sheetmine's image mode against poppler's own pdftoppm on one
# generated 200-page PDF (text in several fonts and sizes), both at 72 dpi
# writing JPEG, and prints pages per second of each and their ratio.
#
#   bash bench/sheetmine_image.sh [path/to/sheetmine] [pages]
#
# Default program: build/bin/sheetmine (made by scripts/build; a sanitizer
# build is several times slower and says little). Not a test: it never fails
# on a slow result.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sheetmine="${1:-$root/build/bin/sheetmine}"
pages="${2:-200}"
[ -x "$sheetmine" ] || { echo "bench: $sheetmine not found (run bash scripts/build)" >&2; exit 1; }
command -v pdftoppm >/dev/null || { echo "bench: pdftoppm missing (poppler-utils)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/sheetmine_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
pdf="$work/bench.pdf"
/usr/bin/python3 "$root/tests/fixtures/make_pdf.py" text "$pdf" --pages "$pages"
mkdir "$work/sheetmine" "$work/pdftoppm"

now() { date +%s.%N; }

t0=$(now)
"$sheetmine" -o image -r 72 -d "$work/sheetmine" "$pdf"
t1=$(now)
pdftoppm -r 72 -jpeg "$pdf" "$work/pdftoppm/page"
t2=$(now)

made_s=$(find "$work/sheetmine" -name 'page*.jpg' | wc -l)
made_p=$(find "$work/pdftoppm" -name 'page*.jpg' | wc -l)
[ "$made_s" -eq "$pages" ] || echo "bench: sheetmine wrote $made_s of $pages pages" >&2
[ "$made_p" -eq "$pages" ] || echo "bench: pdftoppm wrote $made_p of $pages pages" >&2

awk -v p="$pages" -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {
  s = b - a; q = c - b;
  printf "pages:     %d at 72 dpi, JPEG\n", p
  printf "sheetmine: %7.3f s  %8.1f pages/s\n", s, p / s
  printf "pdftoppm:  %7.3f s  %8.1f pages/s\n", q, p / q
  printf "ratio:     sheetmine runs at %.2f x the speed of pdftoppm\n", (p / s) / (p / q)
}'
