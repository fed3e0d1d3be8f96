#!/usr/bin/env python3
"""A driver of the terminal program written apart from bench.py, to check its
figures from outside: it starts each program with posix_spawn (no copy of
this process) as the session leader of a new 80 x 25 pseudo-terminal, reads
at normal priority, stops watching a terminal once its program has closed
it, and times what a user sees.

  outside.py QUENDAL BARE [--against OTHER]

BARE is the bare loop (bench/bare.c, or the same linked as the program is);
this driver records the program's own frames for it. OTHER, another build of
the program, is measured beside it in the same run. Prints, with the load:
- idle CPU at the menu in ms a minute, all programs at once on ptys of their
  own for WINDOWS windows of IDLE_SECONDS, which starts first alternating
  (ABBA), and the ratio to the bare loop waking only to write;
- start, from the spawn to the first screen's last byte, START_RUNS of each in
  ABBA order, and the ratio to the bare program writing the same bytes: in a
  new directory, where the program makes QUENDAL.TXT and syncs the directory
  before its first screen, and with the file there, as for every applicant
  after the first;
- Esc beyond the design's wait (the rest of the 60 ms step, or the 25 ms
  escape wait if longer), ESCS runs, median and p99.
Only the standard library; figures, never pass or fail.
"""

import fcntl
import os
import random
import select
import shutil
import statistics
import struct
import sys
import tempfile
import termios
import time

STEP = 0.060
ESCAPE_WAIT = 0.025
CORNER = "┘".encode()
WINDOWS = int(os.environ.get("WINDOWS", "6"))
IDLE_SECONDS = float(os.environ.get("IDLE_SECONDS", "20"))
START_RUNS = int(os.environ.get("START_RUNS", "60"))
ESCS = int(os.environ.get("ESCS", "100"))
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "TERM": os.environ.get("BENCH_TERM", "xterm-256color"),
               "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "HOME": os.environ.get("HOME", "/")}


class Run:
    """One program on a pty of its own: its writes as (seconds, bytes)."""

    def __init__(self, argv, directory):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        name = os.ttyname(slave)
        os.close(slave)
        self.master = master
        actions = [(os.POSIX_SPAWN_OPEN, 0, name, os.O_RDWR, 0),
                   (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2),
                   (os.POSIX_SPAWN_CLOSE, master)]
        cwd = os.getcwd()
        os.chdir(directory)
        try:
            self.begun = time.perf_counter()
            # The new session's first terminal opened becomes its controlling one.
            self.pid = os.posix_spawn(argv[0], argv, ENVIRONMENT, file_actions=actions,
                                      setsid=True)
        finally:
            os.chdir(cwd)
        self.pidfd = os.pidfd_open(self.pid)
        self.writes = []
        self.size = 0
        self.open = True
        self.ended = None

    def read(self, seconds, until=None):
        """Reads for up to seconds, or until until() holds; notes the end."""
        deadline = time.perf_counter() + seconds
        while self.ended is None and not (until and until()):
            left = deadline - time.perf_counter()
            if left <= 0:
                return
            watched = [self.pidfd] + ([self.master] if self.open else [])
            ready, _, _ = select.select(watched, [], [], left)
            if self.master in ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    data = b""
                if data:
                    self.writes.append((time.perf_counter() - self.begun, data))
                    self.size += len(data)
                else:
                    self.open = False
            if self.pidfd in ready:
                self.ended = time.perf_counter() - self.begun
                os.waitpid(self.pid, 0)

    def drain(self):
        """Takes what the program wrote, without waiting."""
        try:
            data = os.read(self.master, 65536)
        except OSError:
            data = b""
        if not data:
            self.open = False

    def cpu(self):
        with open("/proc/%d/schedstat" % self.pid) as stat:
            return int(stat.read().split()[0]) / 1e9

    def close(self):
        if self.ended is None:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.master)
        os.close(self.pidfd)


def started(run, size):
    """Reads to the first screen's last byte (size bytes); its time."""
    run.read(5, lambda: run.size >= size)
    if run.size < size:
        raise RuntimeError("no first screen")
    total = 0
    for moment, data in run.writes:
        total += len(data)
        if total >= size:
            return moment


def in_scratch(argv, body, made=False):
    """body(run) for the program started in a new directory; made: with an
    empty QUENDAL.TXT there already, as after the first applicant."""
    directory = tempfile.mkdtemp(prefix="quendal-outside-")
    if made:
        open(os.path.join(directory, "QUENDAL.TXT"), "wb").close()
    run = Run(argv, directory)
    try:
        return body(run)
    finally:
        run.close()
        shutil.rmtree(directory, ignore_errors=True)


def frames(quendal):
    """The program's first screen and its five shimmer steps (b"" for a
    step that sends nothing), as bare.c reads them."""
    def body(run):
        run.read(5, lambda: CORNER in b"".join(d for _, d in run.writes))
        first = b"".join(d for _, d in run.writes)
        first = first[:first.index(CORNER) + len(CORNER)]
        count = len(run.writes)
        run.read(1.5)
        steps = run.writes[count + 2:]
        origin = steps[0][0]
        cycle = {round((moment - origin) / STEP): data for moment, data in steps[:4]}
        return first, [cycle.get(step, b"") for step in range(5)]
    first, cycle = in_scratch([quendal], body)
    handle, path = tempfile.mkstemp(prefix="quendal-outside-frames-")
    with os.fdopen(handle, "wb") as out:
        for frame in [first] + cycle:
            out.write(struct.pack("<I", len(frame)) + frame)
    return path, len(first)


def idle(programs, size):
    """ms of CPU a minute for each program, one list entry a window."""
    figures = {name: [] for name in programs}
    names = list(programs)
    for window in range(WINDOWS):
        order = names if window % 4 in (0, 3) else names[::-1]
        directories = [tempfile.mkdtemp(prefix="quendal-outside-") for _ in order]
        runs = {name: Run(programs[name], directory) for name, directory in zip(order, directories)}
        try:
            for run in runs.values():
                started(run, size)
            everything = list(runs.values())
            settle = time.perf_counter() + 1.0
            while time.perf_counter() < settle:
                for run in everything:
                    run.read(0.01)
            before = {name: run.cpu() for name, run in runs.items()}
            begun = time.perf_counter()
            while time.perf_counter() - begun < IDLE_SECONDS:
                ready, _, _ = select.select([run.master for run in everything if run.open],
                                            [], [], 0.5)
                for run in everything:
                    if run.master in ready:
                        run.drain()
            seconds = time.perf_counter() - begun
            for name, run in runs.items():
                figures[name].append((run.cpu() - before[name]) / seconds * 60000)
        finally:
            for run in runs.values():
                run.close()
            for directory in directories:
                shutil.rmtree(directory, ignore_errors=True)
    return figures


def starts(programs, size, made):
    times = {name: [] for name in programs}
    names = list(programs)
    for index in range(START_RUNS):
        for name in (names if index % 4 in (0, 3) else names[::-1]):
            times[name].append(
                in_scratch(programs[name], lambda run: started(run, size), made) * 1000)
    return times


def escapes(quendal, size):
    """How much later than the design's wait each run ended on Esc, in ms."""
    def body(run):
        started(run, size)
        run.read(0.3)
        count = len(run.writes)
        run.read(1, lambda: len(run.writes) > count)
        step_start = run.writes[count][0]
        while True:
            delay = random.uniform(0.001, 2 * STEP - 0.001)
            if 0.001 < delay % STEP < STEP - 0.001:
                break
        run.read(max(0.0, step_start + delay - (time.perf_counter() - run.begun)))
        pressed = time.perf_counter() - run.begun
        os.write(run.master, b"\x1b")
        step_end = step_start + STEP * (int((pressed - step_start) / STEP) + 1)
        run.read(3)
        if run.ended is None:
            raise RuntimeError("Esc did not end the program")
        return (run.ended - pressed - max(step_end - pressed, ESCAPE_WAIT)) * 1000
    return [in_scratch([quendal], body) for _ in range(ESCS)]


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main():
    arguments = sys.argv[1:]
    if len(arguments) not in (2, 4) or (len(arguments) == 4 and arguments[2] != "--against"):
        sys.exit(__doc__)
    quendal, bare = (os.path.abspath(path) for path in arguments[:2])
    other = os.path.abspath(arguments[3]) if len(arguments) == 4 else None
    random.seed(44)
    path, size = frames(quendal)
    try:
        load = open("/proc/loadavg").read().split()[0]
        programs = {"quendal": [quendal], "bare": [bare, path, "--wake-to-write"]}
        if other:
            programs["other"] = [other]
        cpu = idle(programs, size)
        start = {made: starts({"quendal": [quendal], "bare": [bare, path]}, size, made)
                 for made in (False, True)}
        esc = escapes(quendal, size)
    finally:
        os.remove(path)
    print("outside driver: %s; load %s at the start, %s at the end"
          % (quendal, load, open("/proc/loadavg").read().split()[0]))
    for name in programs if WINDOWS else ():
        ratio = statistics.median(q / b for q, b in zip(cpu[name], cpu["bare"]))
        print("idle CPU, ms a minute   %-8s %7.2f   ratio to bare %.3fx   (%d windows of %.0f s)"
              % (name, statistics.median(cpu[name]), ratio, WINDOWS, IDLE_SECONDS))
    for made, times in start.items():
        q, b = statistics.median(times["quendal"]), statistics.median(times["bare"])
        print("start to first screen   quendal %.3f ms   bare %.3f ms   ratio %.3fx   (%d each,"
              " ABBA; %s)" % (q, b, q / b, START_RUNS,
                              "QUENDAL.TXT there" if made else "QUENDAL.TXT made, and its"
                              " directory synced"))
    print("Esc beyond the design   median %+.2f ms   p99 %+.2f ms   latest %+.2f ms   (%d runs)"
          % (statistics.median(esc), percentile(esc, 0.99), max(esc), len(esc)))


if __name__ == "__main__":
    main()
