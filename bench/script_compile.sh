#!/usr/bin/env bash
# Times the book compiler's script compiler on about 1 MB of generated script
# (bench/make_script.py: functions, var, if/else, loops, calls, members,
# strings, numbers, many lines) and, on the same file in the same run,
# `node --check` (Debian's nodejs; its start-up, timed on an empty file, is
# taken off). Without nodejs the reference is python3's compile() of the
# same program generated in Python. Goal: at least 20 MB/s.
#
#   bash bench/script_compile.sh [build-folder] [bytes]
#
# Default build folder: build/ (made by scripts/build); a sanitizer build is
# several times slower and says little. The bench program is compiled here
# against that folder's libraries. Not a test: it never fails on a slow
# result.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bytes="${2:-1048576}"
for lib in compiler/script/libcompiler_script.a compiler/output/libcompiler_output.a \
           compiler/core/libcompiler_core.a; do
  [ -f "$build/$lib" ] || { echo "bench: $build/$lib not found (run bash scripts/build)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/script_compile.XXXXXX")"
trap 'rm -rf "$work"' EXIT

bench="$work/script_compile_bench"
g++ -std=c++20 -O2 -o "$bench" "$root/bench/script_compile_bench.cpp" \
  -I"$root/compiler/script" -I"$root/compiler/output" -I"$root/compiler/core" \
  "$build/compiler/script/libcompiler_script.a" "$build/compiler/output/libcompiler_output.a" \
  "$build/compiler/core/libcompiler_core.a"

python3 "$root/bench/make_script.py" "$work/script.js" --bytes "$bytes" --python "$work/script.py"
size=$(stat -c %s "$work/script.js")

echo "== inkbind's script compiler"
"$bench" "$work/script.js" 5

# seconds COMMAND...: the best wall time of three runs.
seconds() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
best = None
for _ in range(3):
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
    took = time.perf_counter() - start
    best = took if best is None or took < best else best
print("%.4f" % best)
PY
}

node="$(command -v nodejs || command -v node || true)"
if [ -n "$node" ]; then
  : >"$work/empty.js"
  full="$(seconds "$node" --check "$work/script.js")"
  start="$(seconds "$node" --check "$work/empty.js")"
  echo "== $node --check ($("$node" --version)), start-up ${start} s taken off"
  python3 -c "import sys; t = max(float(sys.argv[1]) - float(sys.argv[2]), 1e-6); s = int(sys.argv[3]);
print('time %.4f s  %.1f MB/s  %.2f us/KB' % (t, s / 1e6 / t, t * 1e6 / (s / 1024.0)))" "$full" "$start" "$size"
else
  echo "== python3 compile() of the same program in Python (no nodejs installed)"
  python3 - "$work/script.py" <<'PY'
import sys, time
text = open(sys.argv[1], encoding="utf-8").read()
best = min((lambda s: (compile(text, "script.py", "exec"), time.perf_counter() - s)[1])(time.perf_counter())
           for _ in range(3))
size = len(text.encode("utf-8"))
print("time %.4f s  %.1f MB/s  %.2f us/KB" % (best, size / 1e6 / best, best * 1e6 / (size / 1024.0)))
PY
fi
