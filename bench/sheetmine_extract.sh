#!/usr/bin/env bash
# Times a full database-mode import of a generated 200-page book (the
# "chapters" book of tests/fixtures/make_book_pdf.py: justified body text,
# headings, a running header, page numbers, nested bookmarks; about 2,000
# characters a page) against poppler's own tools doing the same
# two jobs on the same file in one run: `pdftotext -bbox` (every word with its
# box) plus `pdftoppm -r 72` (every page rasterised). Prints pages per second
# of sheetmine and of the pair, their ratio, and sheetmine's peak memory.
#
#   bash bench/sheetmine_extract.sh [path/to/sheetmine] [pages]
#
# Default program: build/bin/sheetmine (made by scripts/build); a sanitizer
# build is several times slower and says little. Not a test: it never fails on
# a slow result.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sheetmine="${1:-$root/build/bin/sheetmine}"
pages="${2:-200}"
[ -x "$sheetmine" ] || { echo "bench: $sheetmine not found (run bash scripts/build)" >&2; exit 1; }
for tool in pdftotext pdftoppm pdfinfo; do
  command -v "$tool" >/dev/null || { echo "bench: $tool missing (poppler-utils)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/sheetmine_extract.XXXXXX")"
trap 'rm -rf "$work"' EXIT
pdf="$work/book.pdf"
/usr/bin/python3 "$root/tests/fixtures/make_book_pdf.py" chapters "$pdf" --pages "$pages"
actual=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
[ "$actual" -eq "$pages" ] || { echo "bench: the book came out with $actual pages, not $pages" >&2; pages=$actual; }
mkdir "$work/db" "$work/ppm"

now() { date +%s.%N; }

t0=$(now)
# Peak resident memory of the child, in KiB, from the kernel's accounting.
/usr/bin/python3 - "$work/rss" "$sheetmine" -d "$work/db" "$pdf" <<'PY'
import resource, subprocess, sys
code = subprocess.call(sys.argv[2:])
open(sys.argv[1], "w").write("%d\n" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(code)
PY
t1=$(now)
pdftotext -bbox "$pdf" "$work/words.html"
t2=$(now)
pdftoppm -r 72 "$pdf" "$work/ppm/page"
t3=$(now)

chars=$(/usr/bin/python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("select count(*) from t_raw_chars").fetchone()[0])' "$work/db/data.sqlite")
awk -v p="$pages" -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v rss="$(cat "$work/rss")" -v n="$chars" 'BEGIN {
  s = b - a; x = c - b; r = d - c; q = x + r;
  printf "pages:                 %d at 72 dpi, %d characters recorded\n", p, n
  printf "sheetmine (database):  %7.3f s  %8.1f pages/s  peak memory %.1f MiB\n", s, p / s, rss / 1024
  printf "pdftotext -bbox:       %7.3f s  %8.1f pages/s\n", x, p / x
  printf "pdftoppm -r 72:        %7.3f s  %8.1f pages/s\n", r, p / r
  printf "both tools:            %7.3f s  %8.1f pages/s\n", q, p / q
  printf "ratio:                 sheetmine runs at %.2f x the speed of the two tools together\n", q / s
}'
