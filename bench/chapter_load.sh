#!/usr/bin/env bash
# Times inkbind on EPUBs of one single chapter, 1 MB and 4 MB of XHTML, with
# the default compression, against xz -6 on the same chapter in the same run.
# The chapters are real text: pandoc reads the largest HTML manuals under
# /usr/share/doc (or the files given), its headings moved one level down so
# that the book stays one chapter, and the text is cut at a block boundary
# to the size. Goal: inkbind at or under xz's time on each chapter, and the
# time per MB of the 4 MB chapter no more than that of the 1 MB one (a text
# built piece by piece must cost time in proportion to its size).
#
#   bash bench/chapter_load.sh [build-dir] [manual.html ...]
#
# The build dir must hold bin/inkbind (a Release build gives figures worth
# comparing); pandoc, xz and unzip come from Debian. Each side's fastest of
# three runs counts (RUNS=1 in the environment: one run each). Not a test: it prints and never fails on a slow figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
[ -x "$build/bin/inkbind" ] || { echo "bench: $build/bin/inkbind not found" >&2; exit 1; }
for tool in pandoc xz unzip; do
  command -v "$tool" >/dev/null || { echo "bench: $tool not found (apt-get install $tool)" >&2; exit 1; }
done

manuals=("$@")
if [ ${#manuals[@]} -eq 0 ]; then
  # The largest HTML manuals, until they hold about twice the larger chapter.
  total=0
  while read -r size path; do
    manuals+=("$path")
    total=$((total + size))
    [ "$total" -ge 8000000 ] && break
  done < <(find /usr/share/doc -name '*.html' -size +100k -printf '%s %p\n' 2>/dev/null | sort -rn)
  [ ${#manuals[@]} -gt 0 ] || { echo "bench: no HTML manual under /usr/share/doc; give some" >&2; exit 1; }
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/chapter_load_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
echo "manuals: ${manuals[*]}"
for i in "${!manuals[@]}"; do
  pandoc -f html -t json --shift-heading-level-by=1 "${manuals[$i]}" -o "$work/manual$i.json"
done

# cut.py JSON-FILES... BUDGET OUT: the blocks of the manuals (their divisions
# opened, so that there are blocks to cut between) up to BUDGET bytes of
# pandoc's JSON, as one document titled Chapter, in English.
cat >"$work/cut.py" <<'PY'
import json, sys
*files, budget, out = sys.argv[1:]
budget = int(budget)
def blocks(items):
    for b in items:
        if b["t"] == "Div":
            yield from blocks(b["c"][1])
        else:
            yield b
doc, kept, size = None, [], 0
for name in files:
    d = json.load(open(name, encoding="utf-8"))
    doc = doc or d
    for b in blocks(d["blocks"]):
        if size >= budget:
            break
        kept.append(b)
        size += len(json.dumps(b))
doc["blocks"] = kept
doc["meta"] = {"title": {"t": "MetaInlines", "c": [{"t": "Str", "c": "Chapter"}]},
               "lang": {"t": "MetaString", "c": "en"}}
json.dump(doc, open(out, "w", encoding="utf-8"))
PY

# The EPUB whose one chapter holds about $2 bytes: cut once by a guess, then
# again by the ratio of chapter to JSON that the first cut showed.
make_epub() {
  local name="$1" want="$2" budget chapter
  budget=$((want * 2))
  for _ in 1 2; do
    /usr/bin/python3 "$work/cut.py" "$work"/manual*.json "$budget" "$work/$name.json"
    (cd "$work" && pandoc -f json "$name.json" -o "$name.epub")
    chapter=$(unzip -l "$work/$name.epub" | awk '$4 ~ /ch[0-9]+\.xhtml$/ { n++; s = $1 } END { print (n == 1 ? s : 0) }')
    [ "$chapter" -gt 0 ] || { echo "bench: $name.epub is not one chapter" >&2; exit 1; }
    budget=$(awk -v b="$budget" -v w="$want" -v c="$chapter" 'BEGIN { printf "%d", b * w / c }')
  done
  unzip -p "$work/$name.epub" '*/ch001.xhtml' >"$work/$name.xhtml"
}

# Fastest of $RUNS runs of a command, in seconds.
fastest() {
  local best="" t
  TIMEFORMAT=%R
  for _ in $(seq "${RUNS:-3}"); do
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    best=$(awk -v t="$t" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}

printf '%-8s %10s %10s %10s %10s %10s %8s\n' chapter bytes inkbind s/MB "xz -6" s/MB ratio
for mb in 1 4; do
  name="chapter${mb}mb"
  make_epub "$name" $((mb * 1048576))
  size=$(stat -c %s "$work/$name.xhtml")
  ink=$(fastest sh -c 'cd "$1" && "$2" "$3.epub"; [ $? -le 1 ]' _ "$work" "$build/bin/inkbind" "$name")
  [ -s "$work/$name.tavr" ] || { echo "bench: inkbind made no book of $name.epub" >&2; exit 1; }
  xzt=$(fastest xz -6 -c "$work/$name.xhtml")
  awk -v n="$name" -v s="$size" -v i="$ink" -v x="$xzt" 'BEGIN {
    m = s / 1048576
    printf "%-8s %10d %9.2fs %10.2f %9.2fs %10.2f %7.2fx\n", substr(n, 8), s, i, i / m, x, x / m, i / x }'
done
