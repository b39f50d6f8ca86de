#!/usr/bin/env bash
# inkbind on EPUBs it did not make itself: EPUB 2 and EPUB 3 books that
# Debian's pandoc writes from Debian's own HTML documentation, and the EPUBs
# convert_pdf makes from Debian documentation PDFs. For each book: inkbind's
# exit code (run as a tavr job runs it, the EPUB and -unicode), its error
# and warning lines (counted by text, the first few shown) and the verdict
# of the checker (tavr_inspect.py) on the book. No crash is acceptable; what
# inkbind does not support must end in a catalogue message.
#
#   bash bench/epub_realism.sh [build-dir]
#
# The build dir must hold bin/inkbind, bin/sheetmine and tests/convert_pdf.
# pandoc comes from Debian (apt-get install pandoc); the documents are those
# of the list below that are installed. Not a test: it prints and never
# fails.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
inkbind="$build/bin/inkbind"
[ -x "$inkbind" ] || { echo "bench: $inkbind not found" >&2; exit 1; }
command -v pandoc >/dev/null || { echo "bench: pandoc not found (apt-get install pandoc)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/epub_realism.XXXXXX")"
trap 'rm -rf "$work"' EXIT

html=(/usr/share/doc/bzip2/manual.html /usr/share/doc/ccache/manual.html
      /usr/share/doc/fontconfig/fontconfig-user.html /usr/share/doc/bc/bc.html
      /usr/share/doc/base-passwd/users-and-groups.html)
pdfs=(/usr/share/doc/bzip2/manual.pdf.gz /usr/share/doc/fontconfig/fontconfig-user.pdf.gz
      /usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz /usr/share/doc/libtasn1-doc/libtasn1.pdf)

books=()
for f in "${html[@]}"; do
  [ -f "$f" ] || continue
  name="$(basename "$(dirname "$f")")-$(basename "$f" .html)"
  # pandoc takes the book's language from the document, else from the
  # locale; these pages name none, so it is given as a user in an English
  # locale would have it.
  for version in epub2 epub3; do
    (cd "$(dirname "$f")" && pandoc -s "$f" -t "$version" -M lang=en-US \
      -o "$work/$name.$version.epub" 2>/dev/null) && books+=("$work/$name.$version.epub")
  done
done
# Under the C locale pandoc writes the language "C", which is no language.
if [ -f "${html[0]}" ]; then
  (cd "$(dirname "${html[0]}")" && LANG=C LC_ALL=C pandoc -s "${html[0]}" -t epub3 \
    -o "$work/C-locale.epub3.epub" 2>/dev/null) && books+=("$work/C-locale.epub3.epub")
fi
if [ -x "$build/tests/convert_pdf" ]; then
  for f in "${pdfs[@]}"; do
    [ -f "$f" ] || continue
    name="$(basename "$f" .gz)"
    name="${name%.pdf}"
    pdf="$work/$name.pdf"
    case "$f" in *.gz) gunzip -c "$f" >"$pdf" ;; *) cp "$f" "$pdf" ;; esac
    "$build/tests/convert_pdf" "$pdf" "$work/$name.pdf.epub" epub >/dev/null 2>&1 &&
      books+=("$work/$name.pdf.epub")
  done
fi

printf '%-44s %4s %8s %6s %6s  %s\n' book exit checker errors warns "messages (count x text)"
for book in "${books[@]}"; do
  out="$work/out.txt"
  (cd "$work" && "$inkbind" "$(basename "$book")" -unicode >"$out" 2>&1)
  status=$?
  tavr="${book%.epub}.tavr"
  verdict=none
  if [ -f "$tavr" ]; then
    /usr/bin/python3 "$root/compiler/output/tools/tavr_inspect.py" --compact "$tavr" >/dev/null 2>&1 &&
      verdict=accepted || verdict=REFUSED
  fi
  errors=$(grep -c '^Error' "$out")
  warnings=$(grep -c '^Warning' "$out")
  messages=$(grep -E '^(Error|Warning)' "$out" | sed 's/ \{2,\}.*//; s/:  .*//' | sort | uniq -c |
             sort -rn | head -4 | awk '{ $1 = $1 "x"; print }' | paste -sd ';' -)
  [ $status -gt 2 ] && messages="CRASH (status $status); $messages"
  printf '%-44s %4s %8s %6s %6s  %s\n' "$(basename "$book")" "$status" "$verdict" "$errors" \
    "$warnings" "$messages"
done
