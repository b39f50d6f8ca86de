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
# three runs counts (RUNS=1 in the environment: one run each). BEFORE=other-
# build-dir times that build's inkbind on the same chapters too, the
# programs taking turns in each round, and says whether its book is the same
# apart from the dates and the unique id. Not a test: it prints and never
# fails on a slow figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
[ -x "$build/bin/inkbind" ] || { echo "bench: $build/bin/inkbind not found" >&2; exit 1; }
before=""
if [ -n "${BEFORE:-}" ]; then
  before="$(cd "$BEFORE" && pwd)"
  [ -x "$before/bin/inkbind" ] || { echo "bench: $before/bin/inkbind not found" >&2; exit 1; }
fi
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

# Seconds one command takes.
seconds() {
  local t
  TIMEFORMAT=%R
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  echo "$t"
}

# The smaller of two times ("" counts as none yet).
least() { awk -v t="$1" -v b="$2" 'BEGIN { print (b == "" || t < b) ? t : b }'; }

# One compilation of chapter $2 by the inkbind of build $1, its book kept as
# $2.$3.tavr.
compile() {
  local bin="$1/bin/inkbind" name="$2" tag="$3"
  (cd "$work" && "$bin" "$name.epub" >/dev/null 2>&1; [ $? -le 1 ]) || true
  [ -s "$work/$name.tavr" ] || { echo "bench: $bin made no book of $name.epub" >&2; exit 1; }
  mv "$work/$name.tavr" "$work/$name.$tag.tavr"
}

# Whether two books are the same apart from the header dates (bytes 36-47)
# and record 0's unique id.
same_book() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import struct, sys
a, b = (bytearray(open(p, "rb").read()) for p in sys.argv[1:3])
for book in (a, b):
    if len(book) >= 82:
        first = struct.unpack(">I", book[78:82])[0]
        book[36:48] = bytes(12)
        book[first + 32:first + 36] = bytes(4)
print("same" if a == b else "differs")
PY
}

printf '%-8s %-7s %10s %10s %10s %10s %10s %8s\n' chapter build bytes inkbind s/MB "xz -6" s/MB ratio
for mb in 1 4; do
  name="chapter${mb}mb"
  make_epub "$name" $((mb * 1048576))
  size=$(stat -c %s "$work/$name.xhtml")
  ink="" old="" xzt=""
  for _ in $(seq "${RUNS:-3}"); do
    ink=$(least "$(seconds compile "$build" "$name" new)" "$ink")
    [ -n "$before" ] && old=$(least "$(seconds compile "$before" "$name" old)" "$old")
    xzt=$(least "$(seconds xz -6 -c "$work/$name.xhtml")" "$xzt")
  done
  compile "$build" "$name" new
  row() {
    awk -v n="$name" -v b="$1" -v s="$size" -v i="$2" -v x="$xzt" 'BEGIN {
      m = s / 1048576
      printf "%-8s %-7s %10d %9.2fs %10.2f %9.2fs %10.2f %7.2fx\n", substr(n, 8), b, s, i, i / m, x, x / m, i / x }'
  }
  row this "$ink"
  if [ -n "$before" ]; then
    compile "$before" "$name" old
    row before "$old"
    echo "$name: the two builds' books: $(same_book "$work/$name.new.tavr" "$work/$name.old.tavr")"
  fi
done
