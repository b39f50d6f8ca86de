#!/usr/bin/env bash
# Times inkbind on small EPUBs whose table of contents is huge: an NCX of
# 100,000 sibling points (8.6 MB), an NCX whose points nest 100,000 deep, and
# a navigation page of one ordered list of 100,000 links. Against the same
# run of xmllint (libxml2's parser building the whole tree) on the same NCX
# or navigation file. Goal: each book built (or refused) in at most 0.5 s of
# CPU time on a quiet machine, and the NCX of siblings well under 100 MB of
# peak memory.
#
#   bash bench/toc_documents.sh [build-dir] [points]
#
# The build dir must hold bin/inkbind (a Release build gives figures worth
# comparing); xmllint (libxml2-utils) and python3 come from Debian. Each
# figure is the fastest of three runs (RUNS=1: one run). Not a test: it
# prints and never fails on a slow figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
points="${2:-100000}"
runs="${RUNS:-3}"
[ -x "$build/bin/inkbind" ] || { echo "bench: $build/bin/inkbind not found" >&2; exit 1; }
command -v xmllint >/dev/null || { echo "bench: xmllint not found (apt-get install libxml2-utils)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/toc_documents.XXXXXX")"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" "$points" <<'PY'
import os, sys, zipfile
out, n = sys.argv[1], int(sys.argv[2])
def package(items, spine, toc=""):
    return ('<?xml version="1.0" encoding="utf-8"?><package><metadata><dc:title>T</dc:title>'
            '<dc:language>en</dc:language></metadata><manifest>' + items +
            '</manifest><spine%s>' % toc + spine + '</spine></package>')
chapter = '<?xml version="1.0" encoding="utf-8"?><html><body><p>x</p></body></html>'
item = '<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>'
ncx_item = '<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>'
nav_item = '<item id="n" href="nav.xhtml" media-type="application/xhtml+xml"/>'
point = '<navPoint><navLabel><text>x</text></navLabel><content src="c.xhtml"/>'
def ncx(points):
    return '<?xml version="1.0" encoding="utf-8"?><ncx><navMap>' + points + '</navMap></ncx>'
nav = ('<?xml version="1.0" encoding="utf-8"?><html><body><nav><ol>' +
       '<li><a href="c.xhtml">x</a></li>' * n + '</ol></nav></body></html>')
books = {
    "ncx_wide": [("book.opf", package(item + ncx_item, '<itemref idref="c"/>', ' toc="ncx"')),
                 ("c.xhtml", chapter), ("toc.ncx", ncx((point + "</navPoint>") * n))],
    "ncx_deep": [("book.opf", package(item + ncx_item, '<itemref idref="c"/>', ' toc="ncx"')),
                 ("c.xhtml", chapter), ("toc.ncx", ncx(point * n + "</navPoint>" * n))],
    "nav": [("book.opf", package(item + nav_item, '<itemref idref="n"/><itemref idref="c"/>')),
            ("c.xhtml", chapter), ("nav.xhtml", nav)],
}
for name, entries in books.items():
    os.makedirs(os.path.join(out, name))
    z = zipfile.ZipFile(os.path.join(out, name, name + ".epub"), "w", zipfile.ZIP_DEFLATED)
    z.writestr("mimetype", "application/epub+zip")
    z.writestr("META-INF/container.xml", '<?xml version="1.0"?><container><rootfiles>'
               '<rootfile full-path="book.opf"/></rootfiles></container>')
    for entry, text in entries:
        z.writestr(entry, text)
        if entry in ("toc.ncx", "nav.xhtml"):
            open(os.path.join(out, name, entry), "w").write(text)
    z.close()
PY

# "cpu-seconds peak-kB" of the fastest of the runs of a command in a folder.
best() {  # folder command...
  local dir="$1" best_cpu="" best_peak="" t
  shift
  for ((i = 0; i < runs; i++)); do
    t="$(cd "$dir" && /usr/bin/time -o time.txt -f '%U %S %M' "$@" >/dev/null 2>&1; tail -n 1 time.txt)"
    read -r user sys peak <<<"$t"
    cpu="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')"
    if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then
      best_cpu="$cpu" best_peak="$peak"
    fi
  done
  echo "$best_cpu $best_peak"
}

printf '%-9s %14s %10s %14s %10s\n' book "inkbind cpu s" "peak MB" "xmllint cpu s" "peak MB"
for name in ncx_wide ncx_deep nav; do
  dir="$work/$name"
  source_file=toc.ncx
  [ "$name" = nav ] && source_file=nav.xhtml
  read -r ink_cpu ink_peak <<<"$(best "$dir" "$build/bin/inkbind" "$name.epub")"
  read -r ref_cpu ref_peak <<<"$(best "$dir" xmllint --noout --huge "$source_file")"
  printf '%-9s %14s %10d %14s %10d\n' "$name" "$ink_cpu" $((ink_peak / 1024)) "$ref_cpu" \
    $((ref_peak / 1024))
done
