#!/usr/bin/env python3
"""Benchmark of quendal-records on generated files.

Writes QUENDAL.TXT files of RECORDS records (1,000,000 unless told) and of a
tenth of that, in the file's own format with a third of them distro records
and one in twenty cut short. Runs the Release build's table, CSV and JSON
beside the yardstick, a mawk one-liner that joins each record's lines into
one, in the same run and in a new order each round; output goes to /dev/null
for all. Prints the best time of ROUNDS (3) and the peak resident memory of
each, with the ratios and the goals. Only the standard library; figures,
never pass or fail.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("QUENDAL_BUILD", os.path.join(ROOT, "build-bench"))
RECORDS_BINARY = os.path.join(BUILD, "quendal-records")
PEAK = os.path.join(BUILD, "quendal_bench_peak")
RECORDS = int(os.environ.get("RECORDS", "1000000"))
ROUNDS = int(os.environ.get("ROUNDS", "3"))
MEMORY_GOAL_KIB = 16 * 1024

# Each record's lines joined into one: the least a reader of these files does.
JOIN = (r'BEGIN { RS = "\r\n" } '
        r'/ wants to apply as:$|^he\/she\/it wants to apply as / '
        r'{ if (r != "") print r; r = $0; next } '
        r'{ r = r "," $0 } '
        r'END { if (r != "") print r }')

ROLES = [
    ("!Coder!", "And he/she/it wants to code in:",
     ["(assembler)", "(pascal)", "(ppe)", "(vb)", "(other language)"]),
    ("!Artist!", "And he/she/it wants to paint in:", ["(ansi)", "(ascii)", "(rip)", "(vga)"]),
    ("!Sounder!", "And he/she/it wants to make :", ["(techno)", "(other)"]),
    ("!Writer!", "And he/she/it wants to write :",
     ["(documentations)", "(funny texts)", "(other texts)"]),
]


def generate(path, count):
    """count records of every kind; answers with commas, quotes, a backslash and
    code page 437 letters, so that every format has something to quote."""
    rng = random.Random(count)
    with open(path, "wb") as out:
        lines = []
        for i in range(count):
            if rng.random() < 1 / 3:
                lines.append(rng.choice(["he/she/it wants to apply as Distro.",
                                         "he/she/it wants to apply as HQ"]))
                lines.append('Boardname: The "%d" Caf\x82, Berlin' % i)
                lines.append("Line x (analog): +49 30 %07d" % i)
                lines.append("Line x (isdn): 0%d" % (i * 7))
                if rng.random() < 0.5:
                    lines.append("TelNet/WWW/FTP login Available")
                    lines.append("IP/HTTP: telnet://bbs%d.example.org" % i)
                else:
                    lines.append("Sorry, no TelNet/WWW/FTP")
            else:
                heading, question, specialities = rng.choice(ROLES)
                record = ["Handle %d \xdb\xb2 wants to apply as:" % i, heading, question,
                          rng.choice(specialities),
                          "he/she/it is reachable on:2:240/%d, \\\\node" % i]
                if rng.random() < 0.05:
                    record = record[:rng.randint(1, 4)]
                lines.extend(record)
            if len(lines) > 10000:
                out.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))
                lines = []
        if lines:
            out.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))


def measure(argv):
    """Seconds from start to end, peak resident KiB, exit code and standard error."""
    run = subprocess.run([PEAK] + argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    seconds, memory, code = run.stdout.split()
    return float(seconds), int(memory), int(code), run.stderr


def main():
    if not all(os.access(path, os.X_OK) for path in (RECORDS_BINARY, PEAK)):
        sys.exit("build the benchmark first: bash bench/run")
    mawk = shutil.which("mawk")
    directory = tempfile.mkdtemp(prefix="quendal-records-bench-")
    try:
        sizes = []
        for count in (RECORDS // 10, RECORDS):
            path = os.path.join(directory, "%d.TXT" % count)
            generate(path, count)
            sizes.append((count, path, os.path.getsize(path)))
        programs = {
            "table": [RECORDS_BINARY, "%s"],
            "csv": [RECORDS_BINARY, "--csv", "%s"],
            "json": [RECORDS_BINARY, "--json", "%s"],
        }
        if mawk:
            programs["mawk"] = [mawk, JOIN, "%s"]
        results = {}
        rng = random.Random(27)
        for count, path, _ in sizes:
            for _ in range(ROUNDS):
                for kind in rng.sample(list(programs), len(programs)):
                    argv = [path if part == "%s" else part for part in programs[kind]]
                    seconds, memory, code, errors = measure(argv)
                    if code != 0:
                        sys.exit("%s on %s: exit code %d\n%s" % (kind, path, code,
                                                                  errors.decode(errors="replace")))
                    best, peak = results.get((kind, count), (float("inf"), 0))
                    results[(kind, count)] = (min(best, seconds), max(peak, memory))
    finally:
        shutil.rmtree(directory, ignore_errors=True)

    with open(RECORDS_BINARY, "rb") as program:
        linked = "shared C library" if b"ld-linux" in program.read() else "wholly static"
    print("quendal-records benchmark: Release build (%s); best of %d rounds, output to /dev/null;"
          " load %s" % (linked, ROUNDS, open("/proc/loadavg").read().split()[0]))
    print("files: " + ", ".join("%d records (%.1f MB)" % (count, size / 1e6)
                                for count, _, size in sizes))
    print()
    header = ("figure", "quendal", "yardstick", "ratio", "goal", "")
    widths = (33, 10, 10, 8, 12, 6)
    print("  ".join(title.ljust(width) for title, width in zip(header, widths)).rstrip())

    def row(*cells):
        print("  ".join(str(cell).ljust(width) for cell, width in zip(cells, widths)).rstrip())

    for count, _, _ in sizes:
        yardstick = results.get(("mawk", count), (None, None))[0]
        for kind, goal in (("csv", 1.0), ("json", 1.0), ("table", 1.5)):
            seconds = results[(kind, count)][0]
            if yardstick:
                ratio = seconds / yardstick
                row("%s, %d records, ms" % (kind, count), "%.0f" % (1000 * seconds),
                    "%.0f" % (1000 * yardstick), "%.3fx" % ratio, "<= %.1fx" % goal,
                    "met" if ratio <= goal else "MISSED")
            else:
                row("%s, %d records, ms" % (kind, count), "%.0f" % (1000 * seconds), "-", "",
                    "<= %.1fx" % goal, "")
    for count, _, _ in sizes:
        for kind in ("csv", "json", "table"):
            memory = results[(kind, count)][1]
            row("peak memory, %s, %d, KiB" % (kind, count), memory, MEMORY_GOAL_KIB,
                "%.3fx" % (memory / MEMORY_GOAL_KIB), "<= 16 MiB",
                "met" if memory <= MEMORY_GOAL_KIB else "MISSED")
    print()
    print("yardsticks:")
    if mawk:
        mawk_memory = max(results[("mawk", count)][1] for count, _, _ in sizes)
        print("  time: %s joining each record's lines into one (peak memory %d KiB):" % (mawk,
                                                                                      mawk_memory))
        print("    mawk '%s' FILE" % JOIN)
    else:
        print("  time: mawk is not installed (packaging/debian/bench.txt): no yardstick")
    print("  memory: the fixed budget of 16 MiB, whatever the input's size (peak resident, ru_maxrss)")


if __name__ == "__main__":
    main()
