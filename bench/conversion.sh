#!/usr/bin/env bash
# End-to-end conversion: a PDF through the extractor import, the page
# analysis and the default rule script to an EPUB, with the peak memory of
# the engine (the process that runs the job; the extractor runs as its own
# child). The reference is the import of the same PDF in the same run: the
# job (analysis and script) should take at most a quarter of its time.
# Columns: pages, pages per second of the import and of the job, job time
# as a share of the import's, the analysis steps and the script's main in
# seconds, peak memory, EPUBCheck's verdict, then what a reader would trip
# over (bench/book_counts.py): pictures shown, empty ones, unused picture
# files, labels of drawings poured into the text, paragraphs broken
# mid-sentence, hyphens removed from words the
# source hyphenates, footnote marks glued to words, text of slides shown in
# miniature poured into the text, and the outline entries
# (first three levels, then the deeper ones) whose heading was found at the
# entry's depth.
#
#   bash bench/conversion.sh [build-dir] [file.pdf[.gz] ...]
#
# Without files: a generated 300-page book (tests/fixtures/make_book_pdf.py)
# and the Debian manuals below that are installed (valgrind, r-doc-pdf,
# asymptote-doc, texlive-lang-japanese, texlive-lang-korean,
# texlive-publishers-doc for a two-column guide, gnucobol3, beamer slides and
# the beamer user guide (margin notes) from texlive-latex-recommended-doc,
# the KOMA-Script guide in English and German (texlive-latex-recommended
# itself installs them, not its -doc package), and for drawings with labels dvipdfmx's slides and a TUGboat
# article of texlive-luatex, and LuaTeX's font test whose "tt" ligature the
# font maps to a syllable of a historic script). The build dir
# must hold bin/sheetmine, tests/convert_pdf and scripts/tohtml.lua (a
# Release build gives figures worth comparing). Not a test: it prints and
# never fails on a slow figure. Set SCRIPT=file.lua to run another rule
# script, RUNS=N to convert each file N times: the times are then the
# medians of the N runs (on a busy machine one run's import and job swing
# apart), the memory the highest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
convert="$build/tests/convert_pdf"
sheetmine="$build/bin/sheetmine"
[ -x "$convert" ] || { echo "bench: $convert not found (build the convert_pdf target)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/conversion_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$root/tests/fixtures/make_book_pdf.py" chapters "$work/generated300.pdf" --pages 300
files=("$work/generated300.pdf")
if [ $# -gt 0 ]; then
  files+=("$@")
else
  for f in /usr/share/doc/valgrind/valgrind_manual.pdf.gz \
           /usr/share/R/doc/manual/R-exts.pdf \
           /usr/share/doc/asymptote/asymptote.pdf \
           /usr/share/doc/texlive-doc/platex/base/pldoc.pdf \
           /usr/share/doc/texlive-doc/latex/lshort-korean/lshort-ko.pdf \
           /usr/share/doc/texlive-doc/latex/revtex/auguide/auguide4-2.pdf \
           /usr/share/doc/gnucobol3/gnucobol.pdf.gz \
           /usr/share/doc/texlive-doc/latex/beamer/beamerexample-conference-talk.pdf \
           /usr/share/doc/texlive-doc/latex/beamer/beameruserguide.pdf \
           /usr/share/doc/texlive-doc/latex/koma-script/scrguide*.pdf \
           /usr/share/doc/texlive-doc/dvipdfmx/tug2005.pdf \
           /usr/share/doc/texlive-doc/luatex/lua-widow-control/tb133chernoff-widows.pdf \
           /usr/share/doc/texlive-doc/luatex/blopentype/blottest.pdf; do
    if [ -f "$f" ]; then files+=("$f"); fi
  done
fi
script=()
[ -n "${SCRIPT:-}" ] && script=(--script "$SCRIPT")

printf "%-20s %5s %7s %7s %6s %6s %6s %6s %6s %7s  %-9s %s\n" file pages imp_p/s job_p/s job/im \
  fonts runs lines main rss_MiB epubcheck counts
for f in "${files[@]}"; do
  name="$(basename "$f" .gz)"
  pdf="$work/$name"
  case "$f" in
    *.gz) gzip -dc "$f" > "$pdf" ;;
    "$pdf") ;;
    *) cp "$f" "$pdf" ;;
  esac
  epub="$work/${name%.pdf}.epub"
  # result=R state=S import_ms=A job_ms=B main_ms=C fonts_ms=F runs_ms=U lines_ms=L pages=P ...
  reports=()
  for ((run = 0; run < ${RUNS:-1}; run++)); do
    report="$("$convert" "$pdf" "$epub" epub "${script[@]}" | head -1)" || true
    case " $report " in
      *" result=0 "*) reports+=("$report") ;;
      *) echo "$name: conversion failed: $report"; reports=(); break ;;
    esac
  done
  [ ${#reports[@]} -gt 0 ] || continue
  eval "$(printf '%s\n' "${reports[@]}" | /usr/bin/python3 -c '
import statistics, sys
runs = [dict(f.split("=", 1) for f in line.split() if "=" in f) for line in sys.stdin]
for key in ("import_ms", "job_ms", "main_ms", "fonts_ms", "runs_ms", "lines_ms"):
    print("%s=%s" % (key, statistics.median(float(r[key]) for r in runs)))
print("pages=%s" % runs[0]["pages"])
print("peak_rss_kb=%d" % max(int(r["peak_rss_kb"]) for r in runs))
')"
  verdict="not run"
  if [ -f /usr/share/java/epubcheck.jar ]; then
    check="$(java -jar /usr/share/java/epubcheck.jar "$epub" 2>&1 || true)"
    errors="$(echo "$check" | grep -c '^ERROR' || true)"
    warnings="$(echo "$check" | grep -c '^WARNING' || true)"
    verdict="E${errors}/W${warnings}"
  fi
  # The outline and the drawn regions (the slides a page shows in
  # miniature) come from an import of the whole PDF at the job's resolution.
  rm -rf "$work/import"
  mkdir -p "$work/import"
  "$sheetmine" -r 96 -d "$work/import" "$pdf" >/dev/null 2>&1 || true
  counts="$(/usr/bin/python3 "$root/bench/book_counts.py" "$epub" "$pdf" "$work/import/data.sqlite")"
  awk -v n="$name" -v p="$pages" -v a="$import_ms" -v b="$job_ms" -v m="$main_ms" \
      -v fo="$fonts_ms" -v ru="$runs_ms" -v li="$lines_ms" -v r="$peak_rss_kb" -v v="$verdict" \
      -v c="$counts" 'BEGIN {
    printf "%-20s %5d %7.1f %7.1f %6.2f %6.2f %6.2f %6.2f %6.2f %7.1f  %-9s %s\n", n, p,
           p * 1000 / a, p * 1000 / b, b / a, fo / 1000, ru / 1000, li / 1000, m / 1000,
           r / 1024, v, c
  }'
  rm -f "$epub" "$pdf"
done
