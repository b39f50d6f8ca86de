#!/usr/bin/env bash
# Times a whole book through the book writer: 5 MB of real documentation
# text (the largest plain-text files of Debian's installed documentation, or
# the file given) with 20 pictures, PalmDOC, written by the test driver
# make_test_book and checked by the book checker (not timed). Prints the
# driver's wall time and peak memory against gzip -1 on the same text in the
# same run. Goal: under 1 s and 64 MB.
#
#   bash bench/book_assembly.sh [build-folder] [text-file]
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

work="$(mktemp -d "${TMPDIR:-/tmp}/book_assembly.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# 5 MB of text: the given file, or the largest plain texts under
# /usr/share/doc (grep -I: no binary bytes), cut at 5,000,000 bytes.
if [ -n "$given" ]; then
  head -c 5000000 "$given" >"$work/book.txt"
else
  find /usr/share/doc -type f -size +64k ! -name '*.gz' ! -name '*.bz2' ! -name '*.xz' \
      ! -name '*.zip' ! -name '*.pdf' -printf '%s %p\n' 2>/dev/null | sort -rn |
    while read -r _ path; do
      if grep -Iq . "$path"; then cat "$path"; fi
    done | head -c 5000000 >"$work/book.txt" || true
fi
size=$(stat -c %s "$work/book.txt")
[ "$size" -gt 0 ] || { echo "bench: no text found; give a file" >&2; exit 1; }

# 20 pictures made here: 10 PNG and 10 true-colour BMP files of photo-like
# gradients with noise, so that each is decoded and encoded again.
python3 - "$work" <<'PY'
import random, struct, sys, zlib
work = sys.argv[1]
random.seed(7)
def pixels(w, h, k):
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            for c in range(3):
                v = (x * (c + 1 + k) * 255 // w + y * (3 - c) * 255 // h) // 2 + random.randint(-12, 12)
                row.append(max(0, min(255, v)))
        rows.append(bytes(row))
    return rows
for k in range(10):
    w, h = 640, 480
    raw = b"".join(b"\0" + r for r in pixels(w, h, k))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    open("%s/p%d.png" % (work, k), "wb").write(png)
    w, h = 400, 300
    stride = (3 * w + 3) // 4 * 4
    data = bytearray()
    for r in reversed(pixels(w, h, k + 10)):
        line = bytearray()
        for x in range(w):
            line += bytes((r[3 * x + 2], r[3 * x + 1], r[3 * x]))
        data += line + b"\0" * (stride - len(line))
    head = b"BM" + struct.pack("<IIIIiiHHIIiiII", 54 + len(data), 0, 54, 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    open("%s/b%d.bmp" % (work, k), "wb").write(head + bytes(data))
PY
images=()
for k in 0 1 2 3 4 5 6 7 8 9; do images+=(-image "$work/p$k.png" -image "$work/b$k.bmp"); done

# Wall time and peak memory of the driver (resident set of the child).
python3 - "$driver" "$work" "${images[@]}" <<'PY'
import resource, subprocess, sys, time
driver, work, images = sys.argv[1], sys.argv[2], sys.argv[3:]
best = None
for _ in range(3):
    start = time.perf_counter()
    run = subprocess.run([driver, "-compression", "2", *images, work + "/book.txt", work + "/book.tavr"],
                         stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if run.returncode not in (0, 1):
        sys.exit("bench: make_test_book failed with exit status %d" % run.returncode)
    best = elapsed if best is None else min(best, elapsed)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
open(work + "/ours", "w").write("%f %f\n" % (best, peak))
PY
read -r ours peak <"$work/ours"

best=""
TIMEFORMAT=%R
for _ in 1 2 3; do
  t=$( { time gzip -1 -c "$work/book.txt" >"$work/book.gz"; } 2>&1 )
  best=$(awk -v t="$t" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
done

python3 "$root/compiler/output/tools/tavr_inspect.py" --no-reencode --compact "$work/book.tavr" \
  >"$work/check.json" && verdict="passes the checker" || verdict="FAILS the checker (see below)"
book=$(stat -c %s "$work/book.tavr")
awk -v size="$size" -v ours="$ours" -v peak="$peak" -v gz="$best" -v book="$book" \
    -v verdict="$verdict" 'BEGIN {
  printf "text %d bytes with 20 pictures -> book of %d bytes, %s\n", size, book, verdict
  printf "make_test_book  %7.3f s  peak %6.1f MB   (goal: under 1 s and 64 MB: %s)\n", ours, peak,
    (ours < 1 && peak < 64) ? "met" : "missed"
  printf "gzip -1 (text)  %7.3f s\n", gz
}'
case "$verdict" in FAILS*) head -c 2000 "$work/check.json"; echo ;; esac
