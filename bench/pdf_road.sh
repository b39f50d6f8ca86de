#!/usr/bin/env bash
# The PDF road against the rasteriser: for each PDF, the import
# (sheetmine -r 96, as folivane runs it) against `pdftoppm -r 96 -jpeg` on
# the same file (which paints every page; the import should take at most
# 0.8 x its time), the job (analysis and the default rule script, from that
# import) against the import (at most 0.25 x), and the peak memory of
# sheetmine and of the engine. Then the first 100, 200 and 400 pages of one
# long manual, whose peaks should stay within 10 % of the 100-page figures.
#
#   bash bench/pdf_road.sh [build-dir] [file.pdf[.gz] ...]
#
# BEFORE=other-build-dir runs that build's sheetmine and convert_pdf too,
# in the same rounds, so that before and after meet the same load. RUNS=N
# rounds (default 3); within a round the programs take turns, and the
# figures are medians over the rounds (memory: the highest). Times are wall
# clock and CPU (user + system); on a busy machine the CPU ratio is the
# steadier one. The job's CPU is that of its threads and of the extractor
# runs it starts (job_cpu_ms of convert_pdf; a build whose convert_pdf does
# not print it shows the whole convert_pdf process instead, start-up and
# polling included). Without files: the long Debian manuals below that are
# installed. Needs pdftoppm (poppler-utils); qpdf for the page-count series.
# Not a test: it prints and never fails on a slow figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
builds=("$build")
[ -n "${BEFORE:-}" ] && builds+=("$BEFORE")
for b in "${builds[@]}"; do
  for tool in bin/sheetmine tests/convert_pdf; do
    [ -x "$b/$tool" ] || { echo "bench: $b/$tool not found" >&2; exit 1; }
  done
done
command -v pdftoppm >/dev/null || { echo "bench: pdftoppm missing (poppler-utils)" >&2; exit 1; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  for f in /usr/share/doc/valgrind/valgrind_manual.pdf.gz \
           /usr/share/doc/texlive-doc/platex/base/pldoc.pdf \
           /usr/share/R/doc/manual/R-exts.pdf \
           /usr/share/doc/asymptote/asymptote.pdf \
           /usr/share/doc/texlive-doc/latex/lshort-korean/lshort-ko.pdf \
           /usr/share/R/doc/manual/R-intro.pdf \
           /usr/share/doc/nettle-dev/nettle.pdf.gz; do
    [ -f "$f" ] && files+=("$f")
  done
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/pdf_road.XXXXXX")"
trap 'rm -rf "$work"' EXIT

series=/usr/share/doc/texlive-doc/latex/memoir/memman.pdf
if [ -f "$series" ] && command -v qpdf >/dev/null; then
  for n in 100 200 400; do
    qpdf --empty --pages "$series" "1-$n" -- "$work/memman-first$n.pdf"
    files+=("$work/memman-first$n.pdf")
  done
fi

/usr/bin/python3 - "$work" "${RUNS:-3}" "${#builds[@]}" "${builds[@]}" "${files[@]}" <<'PY'
import gzip, os, shutil, statistics, subprocess, sys, time

work, runs, nbuilds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
builds = sys.argv[4:4 + nbuilds]
files = sys.argv[4 + nbuilds:]
labels = ["after", "before"][:nbuilds] if nbuilds > 1 else [""]

def timed(argv, **kw):
    """Wall seconds, CPU seconds and peak memory (KiB) of one child."""
    start = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, p.returncode, out.decode()

def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path

print("%-20s %-6s %5s | %7s %7s | %7s %7s | %5s %5s | %7s | %7s %6s | %7s %6s | %7s" % (
    "file", "build", "pages", "ppm_s", "ppm_cpu", "imp_s", "imp_cpu", "x_wall", "x_cpu",
    "imp_MiB", "job_s", "job/im", "job_cpu", "j/i_cpu", "eng_MiB"))
peaks = {}
for f in files:
    name = os.path.basename(f)
    if name.endswith(".gz"):
        name = name[:-3]
    pdf = os.path.join(work, name)
    if f.endswith(".gz"):
        with gzip.open(f) as src, open(pdf, "wb") as dst:
            shutil.copyfileobj(src, dst)
    elif os.path.abspath(f) != pdf:
        shutil.copy(f, pdf)
    ppm = []
    imp = {b: [] for b in builds}
    job = {b: [] for b in builds}
    pages = 0
    for r in range(runs):
        # Take turns: the rasteriser first in one round, last in the next.
        order = ["ppm"] + builds if r % 2 == 0 else builds[::-1] + ["ppm"]
        for who in order:
            if who == "ppm":
                out = fresh(os.path.join(work, "ppm"))
                ppm.append(timed(["pdftoppm", "-r", "96", "-jpeg", pdf, out + "/p"]))
                continue
            b = who
            dirname = fresh(os.path.join(work, "import%d" % builds.index(b)))
            t = timed([b + "/bin/sheetmine", "-r", "96", "-d", dirname, pdf])
            if t[3] != 0:
                print("%s: the import failed with %d" % (name, t[3]))
            imp[b].append(t)
            tmp = fresh(os.path.join(work, "tmp"))
            j = timed([b + "/tests/convert_pdf", pdf, os.path.join(work, "book.epub"), "epub",
                       "--imported", dirname], env=dict(os.environ, TMPDIR=tmp))
            report = dict(x.split("=", 1) for x in j[4].splitlines()[0].split() if "=" in x) \
                if j[4] else {}
            if report.get("result") != "0":
                print("%s: the job failed: %s" % (name, j[4][:200]))
                continue
            pages = int(report["pages"])
            cpu = float(report["job_cpu_ms"]) / 1000 if "job_cpu_ms" in report else j[1]
            job[b].append((float(report["job_ms"]) / 1000, int(report["peak_rss_kb"]), cpu))
    ppm_wall = statistics.median(t[0] for t in ppm)
    ppm_cpu = statistics.median(t[1] for t in ppm)
    for b, label in zip(builds, labels):
        iw = statistics.median(t[0] for t in imp[b])
        ic = statistics.median(t[1] for t in imp[b])
        im = max(t[2] for t in imp[b]) / 1024
        js = statistics.median(t[0] for t in job[b]) if job[b] else float("nan")
        jm = max(t[1] for t in job[b]) / 1024 if job[b] else float("nan")
        jc = statistics.median(t[2] for t in job[b]) if job[b] else float("nan")
        print("%-20s %-6s %5d | %7.2f %7.2f | %7.2f %7.2f | %5.2f %5.2f | %7.1f | %7.2f %6.2f | "
              "%7.2f %6.2f | %7.1f"
              % (name[:20], label, pages, ppm_wall, ppm_cpu, iw, ic, iw / ppm_wall, ic / ppm_cpu,
                 im, js, js / iw, jc, jc / ic, jm))
        peaks[(name, label)] = (im, jm)
    sys.stdout.flush()

# The page-count series: peaks against the 100-page figures.
for label in labels:
    base = peaks.get(("memman-first100.pdf", label))
    if not base:
        continue
    for n in (200, 400):
        got = peaks.get(("memman-first%d.pdf" % n, label))
        if got:
            print("memman first %d pages %s: sheetmine peak %.2f x, engine peak %.2f x the "
                  "100-page figures" % (n, label or "", got[0] / base[0], got[1] / base[1]))
PY
