#!/usr/bin/env python3
"""Mutation driver for sheetmine: runs the sanitizer build of sheetmine on
mutated copies of generated PDFs, each with a time bound, so that a crash, a
sanitizer report or a hang counts as a finding.

    fuzz_sheetmine.py SHEETMINE OUTDIR [--count N] [--seconds S] [--jobs J] [--seed X]

Seeds are made by tests/fixtures/make_pdf.py (text, drawing, sample, outline,
embedded) and by a few hand-made files (an image XObject, an inline image, a
Type 3 font). Each mutated file gets one to four mutations: flipped bytes,
a number replaced by an extreme value, a chunk removed, repeated or cut off,
PDF tokens inserted. sheetmine runs in database mode at 72 dpi into a fresh
folder. Exit codes 0, 1 and 2 are sheetmine's own; anything else, a
sanitizer report on standard error, or a run past the time bound is a
finding: the file goes to OUTDIR/findings with the run's standard error.
Prints one line per 100 files and a summary; exits 1 when there was a
finding.
"""
import argparse
import collections
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")
sys.path.insert(0, FIXTURES)
from mini_pdf import MiniPdf, ref  # noqa: E402

EXTREMES = [b"0", b"-1", b"1", b"2147483647", b"-2147483648", b"4294967296", b"1e308",
            b"-1e308", b"99999999999999999999", b"0.000001", b"65535", b"268435457"]
TOKENS = [b"<<", b">>", b"[", b"]", b" R ", b" obj ", b"endobj", b"stream\n", b"endstream",
          b"/Length 0", b"/Filter /FlateDecode", b"q ", b" Q", b" cm ", b" Do ", b"BT ", b"ET ",
          b"/Height 2147483647", b"/Width 0", b"null", b"(", b")"]
SANITIZER = re.compile(rb"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:")


def hand_made_seeds(folder):
    """Files that exercise images, inline images and Type 3 glyphs."""
    seeds = []
    pdf = MiniPdf()
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    image = pdf.add_stream(bytes(range(256)) * 3,
                           "/Type /XObject /Subtype /Image /Width 16 /Height 16 "
                           "/ColorSpace /DeviceRGB /BitsPerComponent 8 ")
    t3 = pdf.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                 "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a %s >> "
                 "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                 "/Widths [1000] >>" % ref(pdf.add_stream("1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f")))
    tree = pdf.reserve()
    content = pdf.add_stream(
        "BT /F1 18 Tf 72 700 Td (Seed text) Tj ET q 200 0 0 100 72 400 cm /Im1 Do Q "
        "q 50 0 0 50 300 300 cm BI /W 4 /H 4 /CS /G /BPC 8 ID " + "\x80" * 16 + " EI Q "
        "BT /F2 24 Tf 72 200 Td (aaa) Tj ET")
    page = pdf.add("<< /Type /Page /Parent %s /MediaBox [0 0 612 792] /Resources << /Font << "
                   "/F1 %s /F2 %s >> /XObject << /Im1 %s >> >> /Contents %s >>"
                   % (ref(tree), ref(font), ref(t3), ref(image), ref(content)))
    pdf.set(tree, "<< /Type /Pages /Kids [%s] /Count 1 >>" % ref(page))
    root = pdf.add("<< /Type /Catalog /Pages %s >>" % ref(tree))
    path = os.path.join(folder, "images.pdf")
    pdf.write(path, root)
    seeds.append(path)
    return seeds


def make_seeds(folder):
    seeds = hand_made_seeds(folder)
    for kind, extra in [("text", ["--pages", "2"]), ("drawing", ["--pages", "2"]),
                        ("sample", ["--pages", "2"]), ("outline", []),
                        ("embedded", ["--pages", "1"])]:
        path = os.path.join(folder, kind + ".pdf")
        done = subprocess.run(["/usr/bin/python3", os.path.join(FIXTURES, "make_pdf.py"), kind,
                               path] + extra, capture_output=True)
        if done.returncode == 0:
            seeds.append(path)
        else:
            print("seed %s not made: %s" % (kind, done.stderr.decode(errors="replace")[-200:]))
    return seeds


def mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        how = rng.randrange(7)
        if how == 0 and data:  # flip bytes
            for _ in range(rng.randint(1, 8)):
                data[rng.randrange(len(data))] = rng.randrange(256)
        elif how in (1, 2):  # a number becomes an extreme value
            numbers = [m.span() for m in re.finditer(rb"-?\d+(\.\d+)?", bytes(data))]
            if numbers:
                a, b = rng.choice(numbers)
                data[a:b] = rng.choice(EXTREMES)
        elif how == 3 and data:  # remove a chunk
            a = rng.randrange(len(data))
            del data[a:a + rng.randint(1, 256)]
        elif how == 4 and data:  # repeat a chunk
            a = rng.randrange(len(data))
            chunk = data[a:a + rng.randint(1, 512)]
            b = rng.randrange(len(data))
            data[b:b] = chunk * rng.randint(1, 4)
        elif how == 5 and data:  # cut off the end
            del data[rng.randrange(len(data)):]
        else:  # insert a token
            b = rng.randrange(len(data) + 1)
            data[b:b] = rng.choice(TOKENS)
    return bytes(data)


def run_one(sheetmine, path, seconds):
    work = tempfile.mkdtemp(prefix="fuzz_work_")
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=0",
               UBSAN_OPTIONS="print_stacktrace=1")
    start = time.monotonic()
    try:
        done = subprocess.run([sheetmine, "-d", work, path], capture_output=True,
                              timeout=seconds, env=env)
        code, err = done.returncode, done.stderr
    except subprocess.TimeoutExpired as e:
        code, err = "hang", e.stderr or b""
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if code != "hang" and SANITIZER.search(err):
        code = "sanitizer"
    elif code not in (0, 1, 2, "hang"):
        code = "crash %d" % code
    return code, err, time.monotonic() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("sheetmine")
    ap.add_argument("outdir")
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--seconds", type=int, default=30)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    seed_dir = os.path.join(args.outdir, "seeds")
    os.makedirs(seed_dir, exist_ok=True)
    seeds = make_seeds(seed_dir)
    seed_bytes = [open(p, "rb").read() for p in seeds]
    findings = os.path.join(args.outdir, "findings")
    os.makedirs(findings, exist_ok=True)
    cases = os.path.join(args.outdir, "cases")
    os.makedirs(cases, exist_ok=True)
    tally = collections.Counter()
    slowest = 0.0
    found = 0

    def job(i):
        data = mutate(seed_bytes[i % len(seed_bytes)], random.Random(args.seed * 1000003 + i))
        path = os.path.join(cases, "case%05d.pdf" % i)
        with open(path, "wb") as f:
            f.write(data)
        code, err, took = run_one(args.sheetmine, path, args.seconds)
        return i, path, code, err, took

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for n, (i, path, code, err, took) in enumerate(pool.map(job, range(args.count)), 1):
            tally[code] += 1
            slowest = max(slowest, took)
            if code not in (0, 1, 2):
                found += 1
                shutil.copy(path, os.path.join(findings, "case%05d.pdf" % i))
                with open(os.path.join(findings, "case%05d.stderr" % i), "wb") as f:
                    f.write(err)
            os.unlink(path)
            if n % 100 == 0:
                print("%d files: %s" % (n, dict(tally)), flush=True)
    print("files: %d, exit codes: %s, slowest run: %.1f s, findings: %d"
          % (args.count, ", ".join("%s=%d" % (k, v) for k, v in sorted(tally.items(), key=str)),
             slowest, found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
