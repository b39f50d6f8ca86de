#!/usr/bin/env bash
# Times huffdic compression through the test driver make_test_book on four
# texts: 1 MB and 10 MB of real documentation text (Debian's installed
# change logs and news files, or the file given), and two hostile texts:
# 1 MB of one byte, and one 512 KB block of that documentation twice. For
# each: the time to choose the dictionary (trie, pruning, selection and the
# first parse), the time of the coding passes with the check of the book,
# the driver's peak memory and the book's size, against xz -6 and the
# driver's PalmDOC book on the same bytes in the same run; the checker
# decodes every huffdic book (not timed).
# Goals: every text within 1.5 times xz -6's time on it; peak memory under
# 128 MB for the 1 MB texts and under 256 MB for 10 MB. The last line gives
# the 10 MB run side by side with xz -6: times, their ratio and the sizes.
#
#   bash bench/huffdic.sh [build-folder] [text-file]
#
# Default build folder: build/ (scripts/build, then
# `cmake --build build --target make_test_book`). Not a test: it reports and
# never fails on a slow result.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
given="${2:-}"
driver="$build/tests/make_test_book"
[ -x "$driver" ] || { echo "bench: $driver not found (cmake --build $build --target make_test_book)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/huffdic.XXXXXX")"
trap 'rm -rf "$work"' EXIT

if [ -n "$given" ]; then
  cat "$given" >"$work/all.txt"
else
  find /usr/share/doc \( -name 'changelog*.gz' -o -name 'NEWS*.gz' \) -type f 2>/dev/null | sort |
    xargs -r zcat 2>/dev/null | head -c 10485760 >"$work/all.txt" || true
fi
[ "$(stat -c %s "$work/all.txt")" -ge 10485760 ] || { echo "bench: under 10 MB of text found; give a file" >&2; exit 1; }
head -c 10485760 "$work/all.txt" >"$work/doc10m.txt"
head -c 1048576 "$work/all.txt" >"$work/doc1m.txt"
head -c 1048576 /dev/zero | tr '\0' 'a' >"$work/one_byte.txt"
tail -c 524288 "$work/doc1m.txt" >"$work/block.txt"
cat "$work/block.txt" "$work/block.txt" >"$work/block_twice.txt"

printf '%-12s %9s | %8s %8s %8s %7s %9s | %9s %8s | %9s %8s | %s\n' text bytes dict_s code_s total_s peak_MB huffdic xz_-6 xz_s palmdoc doc_s bound
for name in doc1m doc10m one_byte block_twice; do
  text="$work/$name.txt"
  size=$(stat -c %s "$text")
  # One Python process per run, so that the peak memory is that run's.
  python3 - "$driver" "$text" "$work/$name.tavr" 17480 >"$work/huffdic.out" <<'PY'
import resource, subprocess, sys, time
driver, text, book, compression = sys.argv[1:5]
start = time.perf_counter()
marks = {}
run = subprocess.Popen([driver, "-compression", compression, "-verbose", text, book],
                       stdout=subprocess.PIPE, text=True, errors="replace")
for line in run.stdout:
    now = time.perf_counter() - start
    if "Compression pass  0000003" in line:
        marks.setdefault("coding", now)
    if "Advanced compression" in line or "Error(" in line:
        marks["last"] = line.strip()
run.wait()
total = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
coding = marks.get("coding", total)
print("%f %f %f %f %d" % (coding, total - coding, total, peak, run.returncode))
print(marks.get("last", ""))
PY
  read -r dict code total peak status <"$work/huffdic.out"
  last=$(sed -n 2p "$work/huffdic.out")
  python3 - "$driver" "$text" "$work/$name.pdoc" 2 >"$work/palmdoc.out" <<'PY'
import subprocess, sys, time
driver, text, book, compression = sys.argv[1:5]
start = time.perf_counter()
run = subprocess.run([driver, "-compression", compression, text, book], stdout=subprocess.DEVNULL)
print("%f %d" % (time.perf_counter() - start, run.returncode))
PY
  read -r doc_s _ <"$work/palmdoc.out"
  TIMEFORMAT=%R
  xz_s=$( { time xz -6 -c "$text" >"$work/$name.xz"; } 2>&1 )
  if [ "$size" -gt 2000000 ]; then limit_mb=256; else limit_mb=128; fi
  ratio=$(awk -v t="$total" -v x="$xz_s" 'BEGIN { printf "%.2f", (x > 0 ? t / x : 0) }')
  verdict=$(awk -v r="$ratio" -v m="$peak" -v lm="$limit_mb" \
    'BEGIN { print (r <= 1.5 && m < lm) ? "met" : "missed" }')
  printf '%-12s %9d | %8.2f %8.2f %8.2f %7.1f %9d | %9d %8.2f | %9d %8.2f | %s (%s x xz; 1.5 x, %sMB)\n' \
    "$name" "$size" "$dict" "$code" "$total" "$peak" "$(stat -c %s "$work/$name.tavr")" \
    "$(stat -c %s "$work/$name.xz")" "$xz_s" "$(stat -c %s "$work/$name.pdoc")" "$doc_s" \
    "$verdict" "$ratio" "$limit_mb"
  if [ "$name" = doc10m ]; then
    summary=$(printf -- '-c2 on 10 MB: %.2f s, peak %.1f MB, book %d bytes; xz -6: %.2f s, %d bytes; time %s x xz -6 (goal at most 1.5, and peak memory under 256 MB): %s' \
      "$total" "$peak" "$(stat -c %s "$work/$name.tavr")" "$xz_s" "$(stat -c %s "$work/$name.xz")" "$ratio" "$verdict")
  fi
  if [ "$status" -gt 1 ]; then echo "  make_test_book exit status $status: $last"; fi
  if python3 "$root/compiler/output/tools/tavr_inspect.py" --no-reencode --compact "$work/$name.tavr" \
      >"$work/check.json"; then
    echo "  checker: book passes ($last)"
  else
    echo "  checker: FAILS"; head -c 1500 "$work/check.json"; echo
  fi
done
[ -z "${summary:-}" ] || echo "$summary"
