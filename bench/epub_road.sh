#!/usr/bin/env bash
# The epub road on a large book: inkbind compiles an EPUB that convert_pdf
# makes from a generated 500-page PDF (tests/fixtures/make_book_pdf.py), as
# a tavr job runs it (the EPUB and -unicode). The references, in the same
# run and on the same files: unzip of the EPUB, zip -r of what it unpacks
# to, and an xsltproc identity pass over its XHTML files, the three things
# that bound what reading and writing those files costs at all.
# Goal: a 5 MB EPUB in under 5 s with at most 300 MB of peak memory; the
# last column scales the time to 5 MB.
#
#   bash bench/epub_road.sh [build-dir] [pages]
#
# The build dir must hold bin/inkbind, bin/sheetmine and tests/convert_pdf
# (a Release build gives figures worth comparing); xsltproc, zip and unzip
# come from Debian (apt-get install xsltproc zip unzip). Not a test: it
# prints and never fails on a slow figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
pages="${2:-500}"
for tool in "$build/bin/inkbind" "$build/tests/convert_pdf"; do
  [ -x "$tool" ] || { echo "bench: $tool not found" >&2; exit 1; }
done
for tool in xsltproc zip unzip; do
  command -v "$tool" >/dev/null || { echo "bench: $tool not found (apt-get install $tool)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/epub_road_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/tests/fixtures/make_book_pdf.py" chapters "$work/book.pdf" --pages "$pages"
"$build/tests/convert_pdf" "$work/book.pdf" "$work/book.epub" epub >/dev/null
cat >"$work/identity.xsl" <<'EOF'
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
</xsl:stylesheet>
EOF

# Seconds and peak resident memory (MB) of one command, and its status.
measure() {
  /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
run = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
elapsed = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
print("%.2f %.0f %d" % (elapsed, peak, run.returncode))
PY
}

size=$(stat -c %s "$work/book.epub")
mb=$(awk -v s="$size" 'BEGIN { printf "%.2f", s / 1048576 }')
read -r ink_s ink_mb ink_status < <(cd "$work" && measure "$build/bin/inkbind" book.epub -unicode)
/usr/bin/python3 "$root/compiler/output/tools/tavr_inspect.py" --compact "$work/book.tavr" >/dev/null &&
  verdict=accepted || verdict=REFUSED
read -r unzip_s unzip_mb _ < <(measure unzip -q -o "$work/book.epub" -d "$work/unpacked")
read -r zip_s zip_mb _ < <(cd "$work/unpacked" && measure zip -q -r "$work/again.zip" .)
mapfile -t pages_xhtml < <(find "$work/unpacked" -name '*.xhtml' | sort)
read -r xslt_s xslt_mb _ < <(measure /bin/sh -c 'for f; do xsltproc --nonet "$0" "$f" >/dev/null || exit 1; done' \
  "$work/identity.xsl" "${pages_xhtml[@]}")
per5=$(awk -v t="$ink_s" -v m="$mb" 'BEGIN { printf "%.2f", (m > 0 ? t * 5 / m : 0) }')

printf '%-6s %7s | %9s %8s %6s %8s | %8s %8s %9s | %s\n' pages epub_MB inkbind_s peak_MB exit checker \
  unzip_s zip_s xsltproc_s s_per_5MB
printf '%-6s %7s | %9s %8s %6s %8s | %8s %8s %9s | %s\n' "$pages" "$mb" "$ink_s" "$ink_mb" "$ink_status" \
  "$verdict" "$unzip_s" "$zip_s" "$xslt_s" "$per5"
