#!/usr/bin/env bash
# Whether a change keeps the outputs of the PDF road the same: for each PDF,
# every table of the extraction database (row by row, in stored order) as
# the import leaves it and again after a job's analysis, the region images,
# the EPUB book (each entry's name, order, compression and bytes; the zip's
# own timestamps differ from run to run) and the HTML book byte for byte.
#
#   bash bench/output_identity.sh save  REFDIR [build-dir] [file.pdf[.gz] ...]
#   bash bench/output_identity.sh check REFDIR [build-dir] [file.pdf[.gz] ...]
#
# `save` writes the fingerprints of every output into REFDIR (one file per
# PDF); `check` makes them again and names every table, page, image or book
# entry that differs. Without files: the Debian manuals below that are
# installed. Tables with a page column are also fingerprinted page by page,
# so that a difference can be found. The build dir must hold bin/sheetmine
# and tests/convert_pdf. Not a test: it prints, and ends with status 1 when
# something differs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:?usage: output_identity.sh save|check REFDIR [build-dir] [files...]}"
refdir="${2:?usage: output_identity.sh save|check REFDIR [build-dir] [files...]}"
build="${3:-$root/build}"
shift 3 || shift $#
case "$mode" in save | check) ;; *) echo "bench: mode is save or check" >&2; exit 2 ;; esac
sheetmine="$build/bin/sheetmine"
convert="$build/tests/convert_pdf"
for tool in "$sheetmine" "$convert"; do
  [ -x "$tool" ] || { echo "bench: $tool not found" >&2; exit 2; }
done

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  for f in /usr/share/doc/valgrind/valgrind_manual.pdf.gz \
           /usr/share/R/doc/manual/R-exts.pdf \
           /usr/share/doc/asymptote/asymptote.pdf \
           /usr/share/doc/texlive-doc/platex/base/pldoc.pdf \
           /usr/share/doc/texlive-doc/latex/lshort-korean/lshort-ko.pdf \
           /usr/share/doc/texlive-doc/latex/revtex/auguide/auguide4-2.pdf \
           /usr/share/doc/gnucobol3/gnucobol.pdf.gz \
           /usr/share/doc/nettle-dev/nettle.pdf.gz; do
    [ -f "$f" ] && files+=("$f")
  done
fi
mkdir -p "$refdir"
# The PDF's path is stored (t_general, the book's identifier), so every run
# works in the same folder: one run at a time.
work="${OUTPUT_IDENTITY_WORK:-${TMPDIR:-/tmp}/output_identity}"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# Fingerprints, one line each: "<what> <sha256> <rows or bytes>".
fingerprint() {  # kind database-or-folder-or-file
  /usr/bin/python3 - "$@" <<'PY'
import hashlib, os, re, sqlite3, sys, zipfile
kind, path = sys.argv[1], sys.argv[2]
def sha(data):
    return hashlib.sha256(data).hexdigest()[:24]
if kind in ("import", "job"):
    db = sqlite3.connect(path)
    db.text_factory = bytes
    tables = [r[0].decode() for r in db.execute(
        "select name from sqlite_master where type='table' order by rowid")]
    print("%s.schema %s %d" % (kind, sha(repr(db.execute(
        "select type, name, sql from sqlite_master order by rowid").fetchall()).encode()), len(tables)))
    for t in tables:
        cols = [r[1].decode() if isinstance(r[1], bytes) else r[1]
                for r in db.execute("pragma table_info(%s)" % t)]
        whole, n, pages = hashlib.sha256(), 0, {}
        page_col = cols.index("page") if "page" in cols else -1
        for row in db.execute("select * from %s order by rowid" % t):
            text = repr(row).encode()
            whole.update(text)
            n += 1
            if page_col >= 0:
                pages.setdefault(row[page_col], hashlib.sha256()).update(text)
        print("%s.%s %s %d" % (kind, t, whole.hexdigest()[:24], n))
        for p in sorted(pages, key=lambda v: (str(type(v)), v)):
            print("%s.%s.page%s %s" % (kind, t, p, pages[p].hexdigest()[:24]))
elif kind == "files":
    for dirpath, _, names in sorted(os.walk(path)):
        for name in sorted(names):
            full = os.path.join(dirpath, name)
            data = open(full, "rb").read()
            print("file.%s %s %d" % (os.path.relpath(full, path), sha(data), len(data)))
elif kind == "epub":
    with zipfile.ZipFile(path) as z:
        for i, info in enumerate(z.infolist()):
            data = z.read(info)
            if info.filename.endswith(".opf"):  # the time the book was written
                data = re.sub(rb'(dcterms:modified">)[^<]*', rb"\1", data)
            print("epub.%03d.%s %s %d/%d" % (i, info.filename, sha(data), len(data), info.compress_type))
PY
}

status=0
for f in "${files[@]}"; do
  name="$(basename "$f" .gz)"
  dir="$work/${name%.pdf}"
  mkdir -p "$dir/import" "$dir/tmp" "$dir/html"
  pdf="$dir/$name"
  case "$f" in
    *.gz) gzip -dc "$f" >"$pdf" ;;
    *) cp "$f" "$pdf" ;;
  esac
  out="$dir/fingerprints"
  : >"$out"
  # The import as folivane runs it (96 dpi), then the job from that import.
  if ! "$sheetmine" -r 96 -d "$dir/import" "$pdf" 2>"$dir/import.err"; then
    echo "import.exit $(head -c 200 "$dir/import.err" | tr '\n' ' ')" >>"$out"
  fi
  fingerprint import "$dir/import/data.sqlite" >>"$out"
  fingerprint files "$dir/import/images" | sed 's/^file\./region./' >>"$out"
  "$convert" "$pdf" "$dir/book.epub" epub --imported "$dir/import" >/dev/null || echo "epub.failed" >>"$out"
  [ -f "$dir/book.epub" ] && fingerprint epub "$dir/book.epub" >>"$out"
  # The HTML job keeps its work folder, whose database holds the analysis.
  TMPDIR="$dir/tmp" "$convert" "$pdf" "$dir/html/book.html" html --imported "$dir/import" \
    --keep-work >/dev/null || echo "html.failed" >>"$out"
  jobdb="$(ls -d "$dir"/tmp/corvadel*/data.sqlite 2>/dev/null | head -1)"
  [ -n "$jobdb" ] && fingerprint job "$jobdb" >>"$out"
  fingerprint files "$dir/html" | sed 's/^file\./html./' >>"$out"

  ref="$refdir/${name%.pdf}.txt"
  if [ "$mode" = save ]; then
    cp "$out" "$ref"
    printf "%-24s saved: %s lines\n" "$name" "$(wc -l <"$out")"
  elif [ ! -f "$ref" ]; then
    printf "%-24s no reference in %s\n" "$name" "$refdir"
    status=1
  elif cmp -s "$ref" "$out"; then
    printf "%-24s identical (%s fingerprints)\n" "$name" "$(wc -l <"$out")"
  else
    printf "%-24s DIFFERS:\n" "$name"
    diff "$ref" "$out" | grep '^[<>]' | head -20 | sed 's/^/    /'
    status=1
  fi
  rm -rf "$dir"
done
exit $status
