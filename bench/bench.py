#!/usr/bin/env python3
"""Benchmark of the running program in a pseudo-terminal of 80 x 25.

Starts build/quendal in a temporary directory, records every byte it writes
with the time it came, and prints the median of several runs of each figure,
beside the same figures for `dialog --menu` with three entries in the same
pseudo-terminal. Only the standard library; figures, never pass or fail.
"""

import fcntl
import os
import re
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("QUENDAL_BUILD", os.path.join(ROOT, "build"))
QUENDAL = os.path.join(BUILD, "quendal")
MINIMUM = os.path.join(BUILD, "quendal_bench_minimum")
RUNS = int(os.environ.get("RUNS", "7"))
IDLE_SECONDS = float(os.environ.get("IDLE_SECONDS", "3"))
TERM = "xterm-256color"
ENVIRONMENT = dict(os.environ, TERM=TERM, LANG="C.UTF-8", LC_ALL="C.UTF-8")
ENVIRONMENT.pop("NO_COLOR", None)
DIALOG = ["dialog", "--menu", "Apply as", "12", "40", "3",
          "1", "member apply", "2", "distro apply", "3", "exit"]


class Pty:
    """A program on a new pseudo-terminal, its output kept with arrival times."""

    def __init__(self, argv, directory):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.start = time.monotonic()
        self.process = subprocess.Popen(
            argv, stdin=slave, stdout=slave, stderr=slave, cwd=directory, env=ENVIRONMENT,
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.chunks = []  # (seconds since start, bytes)

    def read(self, seconds):
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    return
                if not data:
                    return
                self.chunks.append((time.monotonic() - self.start, data))

    def read_until(self, needle, seconds=5.0, after=0):
        """Reads until the output from chunk `after` on holds needle; the time it came."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            seen = b"".join(data for _, data in self.chunks[after:])
            if needle in seen:
                total = b""
                for moment, data in self.chunks[after:]:
                    total += data
                    if needle in total:
                        return moment
            self.read(0.005)
        raise RuntimeError("never saw %r" % needle)

    def read_until_quiet(self, quiet=0.15, seconds=5.0):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            before = len(self.chunks)
            self.read(quiet)
            if len(self.chunks) == before and self.chunks:
                return self.chunks[-1][0]
        raise RuntimeError("never went quiet")

    def cpu_seconds(self):
        with open("/proc/%d/schedstat" % self.process.pid) as stat:
            return int(stat.read().split()[0]) / 1e9

    def peak_memory_kib(self):
        """The high-water mark of resident memory since the program's exec."""
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def send(self, data):
        os.write(self.master, data)
        return time.monotonic() - self.start

    def wait(self):
        """Waits for the end; the time it came."""
        while True:
            pid, _, _ = os.wait4(self.process.pid, os.WNOHANG)
            if pid:
                ended = time.monotonic() - self.start
                self.process.returncode = 0
                self.read(0.01)
                os.close(self.master)
                return ended
            self.read(0.0005)


def idle(pty):
    """Bytes per frame and CPU share of one core while nothing is pressed."""
    first = len(pty.chunks)
    cpu = pty.cpu_seconds()
    begun = time.monotonic()
    pty.read(IDLE_SECONDS)
    share = (pty.cpu_seconds() - cpu) / (time.monotonic() - begun)
    frames = [len(data) for _, data in pty.chunks[first:]]
    return (statistics.median(frames) if frames else 0), share, len(frames)


def after_a_frame(pty, phase):
    """Waits for the next shimmer frame to arrive, then phase seconds more."""
    count = len(pty.chunks)
    deadline = time.monotonic() + 1
    while len(pty.chunks) == count and time.monotonic() < deadline:
        pty.read(0.002)
    pty.read(phase)


def quendal_run(run):
    # Keys land at a spread of moments in the 60 ms glow under way, the same
    # spread in every run of the benchmark.
    phase = (run + 0.5) / RUNS * 0.060
    directory = tempfile.mkdtemp(prefix="quendal-bench-")
    try:
        pty = Pty([QUENDAL], directory)
        first_screen = pty.read_until("┘".encode())
        first_bytes = 0
        for moment, data in pty.chunks:
            first_bytes += len(data)
            if moment >= first_screen:
                break
        frame_bytes, cpu, frames = idle(pty)
        # An arrow key: the design gives the glow under way its end (up to 60 ms)
        # and one 60 ms glow of the old option before the new one glows.
        after_a_frame(pty, phase)
        last_write = pty.chunks[-1][0]
        before = len(pty.chunks)
        pressed = pty.send(b"\x1bOB")
        glow = pty.read_until(b"distro apply", after=before)
        period = 0.060
        frame_start = last_write + period * int((pressed - last_write) / period)
        by_design = frame_start + 2 * period - pressed
        pty.read(0.3)
        after_a_frame(pty, phase)
        memory = pty.peak_memory_kib()
        escaped = pty.send(b"\x1b")
        ended = pty.wait()
        return {
            "first_bytes": first_bytes, "first_ms": first_screen * 1000,
            "frame_bytes": frame_bytes, "frames": frames, "cpu": cpu,
            "arrow_ms": (glow - pressed) * 1000, "arrow_over_ms": (glow - pressed - by_design) * 1000,
            "esc_ms": (ended - escaped) * 1000, "memory_kib": memory,
        }
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def dialog_run():
    directory = tempfile.mkdtemp(prefix="quendal-bench-")
    try:
        pty = Pty(DIALOG, directory)
        pty.read_until(b"exit")
        first_screen = pty.read_until_quiet()
        first_bytes = sum(len(data) for _, data in pty.chunks)
        frame_bytes, cpu, frames = idle(pty)
        memory = pty.peak_memory_kib()
        escaped = pty.send(b"\x1b")
        ended = pty.wait()
        return {
            "first_bytes": first_bytes, "first_ms": first_screen * 1000, "frame_bytes": frame_bytes,
            "frames": frames, "cpu": cpu, "esc_ms": (ended - escaped) * 1000, "memory_kib": memory,
        }
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def spawn_baseline():
    """Spawn to first byte for a program that prints at once: the part of a
    start-up figure that belongs to starting a process here, not to the program."""
    directory = tempfile.mkdtemp(prefix="quendal-bench-")
    try:
        pty = Pty(["/bin/echo", "x"], directory)
        moment = pty.read_until(b"x")
        pty.wait()
        return moment * 1000
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def timer_loop_cpu():
    """CPU share of a bare loop that wakes every 60 ms and writes one idle
    frame to the same kind of pseudo-terminal: the floor for anything that
    animates at the shimmer's pace."""
    directory = tempfile.mkdtemp(prefix="quendal-bench-")
    try:
        pty = Pty([MINIMUM, "--timer-loop", str(IDLE_SECONDS)], directory)
        pty.read(0.2)
        before = pty.cpu_seconds()
        begun = time.monotonic()
        pty.read(IDLE_SECONDS - 0.5)
        share = (pty.cpu_seconds() - before) / (time.monotonic() - begun)
        pty.wait()
        return share
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def median(runs, key):
    return statistics.median(run[key] for run in runs)


def main():
    if not os.access(QUENDAL, os.X_OK) or not os.access(MINIMUM, os.X_OK):
        sys.exit("build the program first: cmake -S . -B build && cmake --build build -j")
    minimum_first, minimum_frame = map(int, subprocess.run(
        [MINIMUM], env=ENVIRONMENT, capture_output=True, text=True, check=True).stdout.split())
    baseline = statistics.median(spawn_baseline() for _ in range(RUNS))
    floor = statistics.median(timer_loop_cpu() for _ in range(3))
    ours = [quendal_run(run) for run in range(RUNS)]
    theirs = [dialog_run() for _ in range(RUNS)] if shutil.which("dialog") else []

    cpu_model = "unknown"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                cpu_model = re.sub(r"\s+", " ", line.split(":", 1)[1]).strip()
                break
    print("quendal benchmark: %d runs each, median; TERM=%s, 80 x 25 pseudo-terminal" % (RUNS, TERM))
    print("machine: %s, %d cores" % (cpu_model, os.cpu_count()))
    print()
    rows = [
        ("bytes per idle shimmer frame", "%.0f" % median(ours, "frame_bytes"),
         "%.2fx of %d" % (median(ours, "frame_bytes") / minimum_frame, minimum_frame), None),
        ("bytes for the first menu screen", "%d" % median(ours, "first_bytes"),
         "%.2fx of %d" % (median(ours, "first_bytes") / minimum_first, minimum_first), "first_bytes"),
        ("CPU per second idle at the menu", "%.3f %%" % (100 * median(ours, "cpu")),
         "a bare 60 ms timer loop: %.3f %%" % (100 * floor), "cpu"),
        ("start to first menu screen", "%.1f ms" % median(ours, "first_ms"),
         "%.1f ms after a process start (%.1f)" % (median(ours, "first_ms") - baseline, baseline),
         "first_ms"),
        ("Esc to exit", "%.1f ms" % median(ours, "esc_ms"), "", "esc_ms"),
        ("arrow to the moved option's glow", "%.1f ms" % median(ours, "arrow_ms"),
         "%+.1f ms beyond the design's glows" % median(ours, "arrow_over_ms"), None),
        ("peak resident memory", "%.2f MiB" % (median(ours, "memory_kib") / 1024), "", "memory_kib"),
    ]
    print("%-36s %12s  %-34s %14s  %s" % ("figure", "quendal", "against the minimum", "dialog", "dialog/quendal"))
    for name, value, note, shared in rows:
        other, ratio = "", ""
        if shared and theirs:
            mine, their = median(ours, shared), median(theirs, shared)
            if shared == "cpu":
                other = "%.3f %%" % (100 * their)
            elif shared == "memory_kib":
                other = "%.2f MiB" % (their / 1024)
            elif shared == "first_bytes":
                other = "%d" % their
            else:
                other = "%.1f ms" % their
            ratio = "%.2f" % (their / mine) if mine else "-"
        print("%-36s %12s  %-34s %14s  %s" % (name, value, note, other, ratio))
    if not theirs:
        print("\n(dialog is not installed: `apt-get install dialog` adds its column)")


if __name__ == "__main__":
    main()
