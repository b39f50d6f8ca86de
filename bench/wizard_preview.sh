#!/usr/bin/env bash
# Times the step from the wizard's first page to its page preview in the
# real folivane under Xvfb: Next on step 1 with a generated 300-page book
# until step 2 is shown with its preview painted (the import through
# sheetmine, reading its progress lines, opening the database and rendering
# the middle page), against a bare "sheetmine -v -r 96" import of the same
# PDF in the same run. Three rounds, alternating; prints each time, the
# medians and the wizard's overhead over the bare import (goal: below 10 %).
#
#   bash bench/wizard_preview.sh [build-folder] [pages]
#
# Default build folder: build/ (made by scripts/build); a sanitizer build is
# several times slower and says little. The bench program (folivane's own
# start-up with a timer around one click) is compiled here against that
# folder's libraries. Not a test: it never fails on a slow result.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
pages="${2:-300}"
sheetmine="$build/bin/sheetmine"
[ -x "$sheetmine" ] || { echo "bench: $sheetmine not found (run bash scripts/build)" >&2; exit 1; }
[ -f "$build/ui/libui.a" ] || { echo "bench: $build/ui/libui.a not found" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "bench: xvfb-run missing (xvfb)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/wizard_preview.XXXXXX")"
trap 'rm -rf "$work"' EXIT

bench="$work/wizard_preview_bench"
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -o "$bench" "$root/bench/wizard_preview_bench.cpp" \
  -I"$root/ui" -I"$root/engine/system" -I"$root/engine/book" -I"$root/engine/analysis" -I"$root/engine/script" -I"$root/engine/jobs" -I"$root/extractor/schema" \
  $(wx-config --cxxflags xrc,html,adv,core,xml,base) \
  $(pkg-config --cflags wxsqlite3-3.2 lua5.1-c++) \
  "$build/ui/libui.a" "$build/engine/libengine.a" \
  "$build/extractor/schema/libextraction_schema.a" \
  $(pkg-config --libs wxsqlite3-3.2 lua5.1-c++) $(wx-config --libs xrc,html,adv,core,xml,base)

pdf="$work/book.pdf"
/usr/bin/python3 "$root/tests/fixtures/make_book_pdf.py" chapters "$pdf" --pages "$pages" >/dev/null

# The program's files stay in $work: its HOME, its configuration, the work
# folders of the jobs.
mkdir -p "$work/home" "$work/tmp"
cat >"$work/main.ini" <<INI
pdfeng=$sheetmine
scripts_epub=$root/scripts/tohtml.lua
scripts_html=$root/scripts/tohtml.lua
recent_pdf1=$pdf
recent_book_type=epub
dpi=96
use_skin=1
INI

now() { date +%s.%N; }

bare() {
  local dir="$work/bare$1"
  mkdir -p "$dir"
  local t0 t1
  t0=$(now)
  "$sheetmine" -v -r 96 -d "$dir" "$pdf" >"$work/bare.out"
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

wizard() {
  HOME="$work/home" TMPDIR="$work/tmp" NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$bench" -c "$work/main.ini" 2>"$work/wizard.err" | awk '$1 == "wizard" { print $2 }'
  rm -rf "$work/tmp/"corvadel*
}

bares=()
wizards=()
for round in 1 2 3; do
  b="$(bare "$round")"
  w="$(wizard)"
  [ -n "$w" ] || { echo "bench: the wizard run failed:" >&2; cat "$work/wizard.err" >&2; exit 1; }
  rm -rf "$work/bare$round"
  printf 'round %d: sheetmine %s s, wizard %s s\n' "$round" "$b" "$w"
  bares+=("$b")
  wizards+=("$w")
done

count="$(tail -n 1 "$work/bare.out" | sed -n 's|^PN:[0-9]*/||p')"
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
mb="$(median "${bares[@]}")"
mw="$(median "${wizards[@]}")"
awk -v p="$count" -v b="$mb" -v w="$mw" 'BEGIN {
  printf "pages:      %d, at 96 dpi\n", p
  printf "sheetmine:  %7.3f s  (bare import, median of 3)\n", b
  printf "wizard:     %7.3f s  (Next on step 1 until the preview of step 2 is painted, median of 3)\n", w
  printf "overhead:   %+.1f %% (goal: below 10 %%)\n", (w - b) * 100 / b
}'
