#!/usr/bin/env bash
# End-to-end conversion time: a PDF through the extractor import, the page
# analysis and the default rule script to an EPUB, per page, with the peak
# memory of the engine (the process that runs the job; the extractor runs as
# its own child). As a reference point the same PDF goes through
# `pdftohtml -s -i` (poppler-utils) in the same run. Columns: import (the
# extractor), job (analysis and script, from queueing to the end), script
# (the rule script's main alone), total and per page. Books: a generated
# 300-page book (tests/fixtures/make_book_pdf.py) and a large real PDF from a
# Debian documentation package; EPUBCheck's verdict on each book is printed.
#
#   bash bench/conversion.sh [build-dir] [file.pdf[.gz] ...]
#
# The build dir must hold bin/sheetmine, tests/convert_pdf and
# scripts/tohtml.lua (a Release build gives figures worth comparing). Not a
# test: it prints and never fails on a slow figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
convert="$build/tests/convert_pdf"
[ -x "$convert" ] || { echo "bench: $convert not found (build the convert_pdf target)" >&2; exit 1; }
command -v pdftohtml >/dev/null || { echo "bench: pdftohtml missing (poppler-utils)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/conversion_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$root/tests/fixtures/make_book_pdf.py" chapters "$work/generated300.pdf" --pages 300
files=("$work/generated300.pdf")
if [ $# -gt 0 ]; then
  files+=("$@")
else
  for f in /usr/share/doc/valgrind/valgrind_manual.pdf.gz /usr/share/doc/gnucobol3/gnucobol.pdf.gz; do
    if [ -f "$f" ]; then files+=("$f"); break; fi
  done
fi

now_ms() { date +%s%3N; }

printf "%-22s %6s %9s %9s %9s %9s %8s %8s %12s  %s\n" file pages import_s job_s script_s total_s ms/page rss_MiB pdftohtml_s epubcheck
for f in "${files[@]}"; do
  name="$(basename "$f" .gz)"
  pdf="$work/$name"
  case "$f" in
    *.gz) gzip -dc "$f" > "$pdf" ;;
    "$pdf") ;;
    *) cp "$f" "$pdf" ;;
  esac
  report="$("$convert" "$pdf" "$work/${name%.pdf}.epub" epub | head -1)" || true
  # result=R state=S import_ms=A job_ms=B main_ms=C pages=P peak_rss_kb=K
  eval "$(echo "$report" | tr ' ' '\n' | grep -E '^(result|state|import_ms|job_ms|main_ms|pages|peak_rss_kb)=' )"
  if [ "${result:-x}" != 0 ]; then
    echo "$name: conversion failed: $report"
    continue
  fi
  t0=$(now_ms)
  mkdir -p "$work/html_${name%.pdf}"
  pdftohtml -s -i -q "$pdf" "$work/html_${name%.pdf}/out" >/dev/null 2>&1 || true
  t1=$(now_ms)
  verdict="$(java -jar /usr/share/java/epubcheck.jar "$work/${name%.pdf}.epub" 2>&1 | grep '^Messages:' || echo 'not run')"
  awk -v n="$name" -v p="$pages" -v a="$import_ms" -v b="$job_ms" -v m="$main_ms" \
      -v r="$peak_rss_kb" -v h="$((t1 - t0))" -v v="$verdict" 'BEGIN {
    printf "%-22s %6d %9.2f %9.2f %9.2f %9.2f %8.1f %8.1f %12.2f  %s\n", n, p, a / 1000, b / 1000,
           m / 1000, (a + b) / 1000, (a + b) / p, r / 1024, h / 1000, v
  }'
done
