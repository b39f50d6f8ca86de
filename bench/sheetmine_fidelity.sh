#!/usr/bin/env bash
# Agreement of sheetmine's recorded characters with an independent extractor
# on real PDFs that Debian documentation packages ship: for each file, the
# non-blank characters of t_raw_chars in drawing order against those of
# `pdftotext -raw` (poppler-utils), compared page by page (longest common
# subsequence over the longer text) and summed over the document.
#
#   bash bench/sheetmine_fidelity.sh [path/to/sheetmine] [file.pdf[.gz] ...]
#
# Without files it takes those of the list below that are installed (from
# the packages libtasn1-doc, valgrind, zlib1g-dev, bzip2-doc, fontconfig,
# nettle-dev, gnucobol3). Not a test: it prints and never fails on a low
# figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sheetmine="${1:-$root/build/bin/sheetmine}"
shift || true
[ -x "$sheetmine" ] || { echo "bench: $sheetmine not found (run bash scripts/build)" >&2; exit 1; }
command -v pdftotext >/dev/null || { echo "bench: pdftotext missing (poppler-utils)" >&2; exit 1; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  for f in /usr/share/doc/libtasn1-doc/libtasn1.pdf \
           /usr/share/doc/valgrind/valgrind_manual.pdf.gz \
           /usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz \
           /usr/share/doc/bzip2/manual.pdf.gz \
           /usr/share/doc/fontconfig/fontconfig-user.pdf.gz \
           /usr/share/doc/nettle-dev/nettle.pdf.gz \
           /usr/share/doc/gnucobol3/gnucobol.pdf.gz; do
    [ -f "$f" ] && files+=("$f")
  done
fi
[ ${#files[@]} -gt 0 ] || { echo "bench: no PDF files to compare" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/sheetmine_fidelity.XXXXXX")"
trap 'rm -rf "$work"' EXIT

printf "%-32s %6s %9s %9s %9s\n" file pages recorded pdftotext agreement
for f in "${files[@]}"; do
  name="$(basename "$f" .gz)"
  dir="$work/${name%.pdf}"
  mkdir -p "$dir"
  pdf="$dir/$name"
  case "$f" in
    *.gz) gzip -dc "$f" >"$pdf" ;;
    *) cp "$f" "$pdf" ;;
  esac
  if ! "$sheetmine" -d "$dir" "$pdf" 2>"$dir/stderr"; then
    printf "%-32s sheetmine failed: %s\n" "$name" "$(head -c 200 "$dir/stderr")"
    continue
  fi
  pdftotext -raw "$pdf" "$dir/raw.txt"
  /usr/bin/python3 - "$dir/data.sqlite" "$dir/raw.txt" "$name" <<'PY'
import difflib, sqlite3, sys
db, txt, name = sys.argv[1:4]
pages = {}
for page, u in sqlite3.connect(db).execute("select page, unicode from t_raw_chars order by id"):
    c = chr(u) if 0 <= u <= 0x10FFFF else "\ufffd"
    if not c.isspace():
        pages.setdefault(page, []).append(c)
ref = open(txt, encoding="utf-8", errors="replace").read().split("\f")
matched = longer = ours_n = ref_n = 0
for i, text in enumerate(ref):
    theirs = "".join(ch for ch in text if not ch.isspace())
    ours = "".join(pages.get(i + 1, []))
    sm = difflib.SequenceMatcher(None, ours, theirs, autojunk=False)
    matched += sum(b.size for b in sm.get_matching_blocks())
    longer += max(len(ours), len(theirs))
    ours_n += len(ours)
    ref_n += len(theirs)
print("%-32s %6d %9d %9d %8.2f%%" % (name, len(ref) - 1, ours_n, ref_n, 100.0 * matched / max(1, longer)))
PY
done
