#!/usr/bin/env bash
# The rule script's main in instructions, a reference script against the
# build's own, in the same run: for each import folder (a PDF and the
# data.sqlite sheetmine made of it), the job is run under callgrind twice,
# counting only the script's main (the worker's CallMain), once with the
# reference script and once with the build's scripts/tohtml.lua. Prints both
# counts, their ratio, the peak memory of each run, and whether the two
# books are the same apart from the time of writing (dcterms:modified).
# Instructions, not seconds: they do not change with the machine's load.
#
#   REF_SCRIPT=old/tohtml.lua bash bench/script_main.sh [build-dir] IMPORT-DIR ...
#
# REF_SCRIPT defaults to main's scripts/tohtml.lua (git show main:...).
# SCRIPT=file measures that script in place of the build's. Each run works
# on a copy of the import folder (the job writes into data.sqlite). Needs
# valgrind. Not a test: it prints, and ends with status 1 only when the
# books differ.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
convert="$build/tests/convert_pdf"
[ -x "$convert" ] || { echo "bench: $convert not found" >&2; exit 2; }
[ $# -gt 0 ] || { echo "usage: script_main.sh [build-dir] IMPORT-DIR ..." >&2; exit 2; }
command -v valgrind >/dev/null || { echo "bench: valgrind missing" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/script_main.XXXXXX")"
trap 'rm -rf "$work"' EXIT
ref_script="${REF_SCRIPT:-$work/ref.lua}"
[ -n "${REF_SCRIPT:-}" ] || git -C "$root" show main:scripts/tohtml.lua >"$ref_script"
new_script="${SCRIPT:-$build/scripts/tohtml.lua}"

# Runs one job: prints "<instructions> <peak_rss_kb>" and leaves the book.
run() {  # import-dir script book
  local copy="$work/import"
  rm -rf "$copy"
  cp -r "$1" "$copy"
  chmod -R u+w "$copy"
  local pdf
  pdf="$(ls "$1"/*.pdf | head -n 1)"
  local out
  out="$(valgrind --tool=callgrind --toggle-collect='*CallMain*' \
           --callgrind-out-file="$work/callgrind.out" \
           "$convert" "$pdf" "$3" epub --imported "$copy" --script "$2" 2>&1)"
  local refs rss
  refs="$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' <<<"$out")"
  rss="$(sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p' <<<"$out")"
  echo "${refs:-0} ${rss:-0}"
}

# The book's entries with the time of writing taken out.
entries() {  # book
  /usr/bin/python3 - "$1" <<'PY'
import hashlib, re, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        data = z.read(info)
        if info.filename.endswith(".opf"):
            data = re.sub(rb'dcterms:modified">[^<]*<', b'dcterms:modified"><', data)
        print(info.filename, hashlib.sha256(data).hexdigest())
PY
}

status=0
printf '%-22s %15s %15s %7s %10s %10s  %s\n' import ref_main_ir main_ir ratio ref_rss_kb rss_kb book
for dir in "$@"; do
  name="$(basename "$dir")"
  read -r ref_ir ref_rss < <(run "$dir" "$ref_script" "$work/ref.epub")
  read -r new_ir new_rss < <(run "$dir" "$new_script" "$work/new.epub")
  same="same"
  if [ "$(entries "$work/ref.epub")" != "$(entries "$work/new.epub")" ]; then
    same="DIFFERS"
    status=1
  fi
  ratio="$(awk -v a="$new_ir" -v b="$ref_ir" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }')"
  printf '%-22s %15s %15s %7s %10s %10s  %s\n' "$name" "$ref_ir" "$new_ir" "$ratio" \
    "$ref_rss" "$new_rss" "$same"
done
exit $status
