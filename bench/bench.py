#!/usr/bin/env python3
"""Benchmark of the running program in pseudo-terminals of 80 x 25.

Runs the Release build of quendal beside others on pseudo-terminals of their
own: a bare C program that writes the same bytes at the same pace (the floor
for start-up and idle CPU), the same waking only to write, `dialog --menu`
and `whiptail --menu` with the same three entries. With QUENDAL_BEFORE (the
program as it was before it slept through a repeated frame; bench/run builds
it) it also compares the bytes and their times of both, key by key. Records
every byte with the time it came, and prints each figure with its yardstick,
the ratio, the goal and whether it is met.
Only the standard library; figures, never pass or fail.
"""

import fcntl
import os
import random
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
BUILD = os.environ.get("QUENDAL_BUILD", os.path.join(ROOT, "build-bench"))
QUENDAL = os.path.join(BUILD, "quendal")
MINIMUM = os.path.join(BUILD, "quendal_bench_minimum")
BARE = os.path.join(BUILD, "quendal_bench_bare")
# The same loop linked as the program is (the C++ runtime and terminfo loaded
# or linked in alike): the start's yardstick.
BARE_LINKED = os.path.join(BUILD, "quendal_bench_bare_linked")
BEFORE = os.environ.get("QUENDAL_BEFORE", "")
BARES = ("bare", "sparse")  # the bare loop waking each step, and only to write
RUNS = int(os.environ.get("RUNS", "7"))
START_RUNS = int(os.environ.get("START_RUNS", "60"))
IDLE_SECONDS = float(os.environ.get("IDLE_SECONDS", "20"))
WINDOWS = int(os.environ.get("WINDOWS", "10"))
KEYS = int(os.environ.get("KEYS", "200"))
ESCS = int(os.environ.get("ESCS", "100"))
TERM = os.environ.get("BENCH_TERM", "xterm-256color")
ENVIRONMENT = dict(os.environ, TERM=TERM, LANG="C.UTF-8", LC_ALL="C.UTF-8")
for name in ("NO_COLOR", "COLORTERM", "ESCDELAY"):
    ENVIRONMENT.pop(name, None)
MENU = ["--menu", "Apply as", "12", "40", "3", "1", "member apply", "2", "distro apply", "3", "exit"]
STEP = 0.060        # the shimmer's pause
ESCAPE_DELAY = 0.025  # how long an Esc waits for the rest of an escape sequence
CORNER = "┘".encode()  # the last cell of the first screen the program draws
random.seed(14)


def precise_reader():
    """Arrival times are taken by this process: as a real-time one (where it
    may be) it reads each byte as it comes, not when the machine's other work
    lets it. The programs measured run as usual (reset on fork)."""
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO | os.SCHED_RESET_ON_FORK, os.sched_param(10))
        return True
    except (AttributeError, PermissionError, OSError):
        return False


def tool(name):
    path = shutil.which(name)
    return [path] + MENU if path else None


class Pty:
    """A program on a new pseudo-terminal as its controlling terminal, its
    output kept with arrival times (seconds since the fork)."""

    def __init__(self, argv, directory):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        name = os.ttyname(slave)
        os.close(slave)
        # posix_spawn, not fork: a fork copies this process's tables first,
        # which is no part of the program's start (it made every start some
        # 5 ms longer, and each ratio to the bare program smaller). The new
        # session's first terminal opened becomes its controlling one.
        actions = [(os.POSIX_SPAWN_OPEN, 0, name, os.O_RDWR, 0), (os.POSIX_SPAWN_DUP2, 0, 1),
                   (os.POSIX_SPAWN_DUP2, 0, 2), (os.POSIX_SPAWN_CLOSE, self.master)]
        here = os.getcwd()
        os.chdir(directory)
        try:
            self.start = time.monotonic()
            self.pid = os.posix_spawn(argv[0], argv, ENVIRONMENT, file_actions=actions,
                                      setsid=True)
        finally:
            os.chdir(here)
        self.pidfd = os.pidfd_open(self.pid)
        self.chunks = []  # (seconds since start, bytes)
        self.ended = None
        self.hung_up = False

    def now(self):
        return time.monotonic() - self.start

    def total(self, since=0):
        return sum(len(data) for _, data in self.chunks[since:])

    def cpu_seconds(self):
        with open("/proc/%d/schedstat" % self.pid) as stat:
            return int(stat.read().split()[0]) / 1e9

    def wakeups(self):
        """Times the program went to sleep and woke, as the kernel counts them."""
        with open("/proc/%d/status" % self.pid) as status:
            for line in status:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
        return 0

    def peak_memory_kib(self):
        with open("/proc/%d/status" % self.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def send(self, data):
        os.write(self.master, data)
        return self.now()

    def close(self):
        if self.ended is None:
            try:
                os.kill(self.pid, 9)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
        os.close(self.master)
        os.close(self.pidfd)


def pump(ptys, seconds):
    """Reads from every pty for the given time; notes when a program ends."""
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return
        watched = {}
        for pty in ptys:
            if pty.ended is None:
                if not pty.hung_up:
                    watched[pty.master] = (pty, "out")
                watched[pty.pidfd] = (pty, "end")
        if not watched:
            return
        ready, _, _ = select.select(list(watched), [], [], left)
        for descriptor in ready:
            pty, what = watched[descriptor]
            if what == "out":
                try:
                    data = os.read(descriptor, 65536)
                except OSError:
                    data = b""
                if data:
                    pty.chunks.append((pty.now(), data))
                else:
                    # The program closed its terminal (it is ending): from
                    # now on the master is always ready, and watching it
                    # would spin this real-time process on a core the
                    # ending program may need.
                    pty.hung_up = True
            elif pty.ended is None:
                pty.ended = pty.now()
                os.waitpid(pty.pid, 0)


def wait_for(pty, test, seconds=5.0):
    deadline = time.monotonic() + seconds
    while not test():
        if time.monotonic() > deadline or pty.ended is not None:
            raise RuntimeError("the program never showed what was awaited")
        pump([pty], 0.001)


def chunk_with(pty, needle, after=0):
    """The index of the chunk in which the output from chunk `after` on first holds needle."""
    seen = b""
    for index in range(after, len(pty.chunks)):
        seen += pty.chunks[index][1]
        if needle in seen:
            return index
    return None


def until_chunk_with(pty, needle, after=0, seconds=5.0):
    wait_for(pty, lambda: chunk_with(pty, needle, after) is not None, seconds)
    return chunk_with(pty, needle, after)


def until_quiet(pty, quiet=0.15, seconds=5.0):
    """Reads until nothing has come for `quiet` seconds; the time the last byte came."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        before = len(pty.chunks)
        pump([pty], quiet)
        if len(pty.chunks) == before and pty.chunks:
            return pty.chunks[-1][0]
    raise RuntimeError("never went quiet")


def next_write(pty):
    """Waits for the program's next write; its index."""
    count = len(pty.chunks)
    wait_for(pty, lambda: len(pty.chunks) > count, 1.0)
    return count


def random_moment(pty, edge=0.001):
    """Waits for a write, which starts a step of the shimmer, then for a
    random moment in that step or the next that is not within `edge` of a
    step's end by the design's 60 ms (there, which step a key belongs to is a
    matter of how late the program is); the step's start."""
    index = next_write(pty)
    start = pty.chunks[index][0]
    while True:
        delay = random.uniform(0, 2 * STEP)
        phase = delay % STEP
        if STEP - phase > edge and phase > edge:
            break
    pump([pty], max(0.0, start + delay - pty.now()))
    return start


def scratch():
    return tempfile.mkdtemp(prefix="quendal-bench-")


def first_screen(pty, kind, size=None):
    """Waits for the whole first screen; the time its last byte came, and its
    bytes. size: how many bytes it has, where known (the corner is the last
    cell drawn, but the screen's last byte is what is waited for)."""
    if kind in ("quendal", "before") or kind in BARES:
        index = until_chunk_with(pty, CORNER)
        if size is not None:
            wait_for(pty, lambda: pty.total() >= size)
            index = next(i for i in range(len(pty.chunks)) if pty.total() - pty.total(i + 1) >= size)
        return pty.chunks[index][0], pty.total() - pty.total(index + 1)
    until_chunk_with(pty, b"exit")
    moment = until_quiet(pty)
    return moment, pty.total()


def capture():
    """One run of the program: its first screen's bytes and one shimmer cycle's
    frames, for the bare loop to write."""
    directory = scratch()
    pty = Pty([QUENDAL], directory)
    try:
        index = until_chunk_with(pty, CORNER)
        first = b"".join(data for _, data in pty.chunks[:index + 1])
        start = len(pty.chunks)
        pump([pty], 1.5)
        writes = pty.chunks[start + 2:]
        origin = writes[0][0]
        steps = {round((moment - origin) / STEP): data for moment, data in writes[:4]}
        cycle = [steps.get(step, b"") for step in range(5)]
        pty.send(b"\x1b")
        pump([pty], 0.3)
        return first, cycle
    finally:
        pty.close()
        shutil.rmtree(directory, ignore_errors=True)


def frames_file(first, cycle):
    handle, path = tempfile.mkstemp(prefix="quendal-bench-frames-")
    with os.fdopen(handle, "wb") as out:
        for frame in [first] + cycle:
            out.write(struct.pack("<I", len(frame)) + frame)
    return path


def minimum():
    output = subprocess.run([MINIMUM], env=ENVIRONMENT, capture_output=True, text=True,
                            check=True).stdout
    values = dict(line.split() for line in output.splitlines())
    return {"first": int(values["first_screen"]), "cycle": int(values["idle_cycle"]),
            "cycle_writes": int(values["idle_writes"]), "arrow": int(values["arrow"]),
            "first_old": int(values["first_screen_old"]), "arrow_old": int(values["arrow_old"]),
            "door_first": int(values["door_first"]), "door_minimum": int(values["door_minimum"]),
            "white": bytes.fromhex(values["white"])}


def one_run(kind, argv, white):
    """Start, first screen, an arrow key's bytes, memory and Esc to exit."""
    directory = scratch()
    pty = Pty(argv, directory)
    try:
        result = {}
        result["start"], result["first_bytes"] = first_screen(pty, kind)
        pump([pty], 0.3)
        if kind == "quendal":
            # Down pressed while the option glows white, up to the moved option's glow.
            index = until_chunk_with(pty, white, len(pty.chunks))
            pressed_after = len(pty.chunks)
            pty.send(b"\x1bOB")
            moved = until_chunk_with(pty, b"distro apply", pressed_after)
            result["arrow_bytes"] = pty.total(pressed_after) - pty.total(moved + 1)
            pump([pty], 0.2)
        elif kind not in BARES:
            before = len(pty.chunks)
            pressed = pty.send(b"\x1bOB")
            result["arrow_ms"] = (until_quiet(pty) - pressed) * 1000
            result["arrow_bytes"] = pty.total(before)
        result["memory"] = pty.peak_memory_kib()
        if kind == "quendal":
            start = random_moment(pty)
            pressed = pty.send(b"\x1b")
            step_end = start + STEP * (int((pressed - start) / STEP) + 1)
            design = max(step_end - pressed, ESCAPE_DELAY)
        else:
            pressed = pty.send(b"\x1b")
            design = 0
        pump([pty], 3.0)
        if pty.ended is None:
            raise RuntimeError("%s did not end on Esc" % kind)
        result["esc_ms"] = (pty.ended - pressed) * 1000
        result["esc_over_ms"] = (pty.ended - pressed - design) * 1000
        return result
    finally:
        pty.close()
        shutil.rmtree(directory, ignore_errors=True)


def starts(programs, size, made):
    """START_RUNS starts of the program and of the bare program in turn, in
    a new order each round: spawn to the first screen's last byte, in ms.
    Each is ended as soon as its first screen is in. made: QUENDAL.TXT is
    there already, as for every applicant after the first (else the program
    makes it, and syncs its directory, before its first screen)."""
    times = {kind: [] for kind in programs}
    for _ in range(START_RUNS):
        for kind in random.sample(list(programs), len(programs)):
            directory = scratch()
            if made:
                open(os.path.join(directory, "QUENDAL.TXT"), "wb").close()
            pty = Pty(programs[kind], directory)
            try:
                times[kind].append(first_screen(pty, kind, size)[0] * 1000)
            finally:
                pty.close()
                shutil.rmtree(directory, ignore_errors=True)
    return times


def idle_window(programs, backwards=False):
    """All the programs at once, each on its own pty: CPU share of one core
    over the same IDLE_SECONDS, and the bytes written meanwhile. backwards:
    started in the other order. The one started first writes first in each
    step, which wakes this real-time reader against it: started always first,
    the program measured a quarter more CPU than started last."""
    directory = scratch()
    order = list(programs.items())
    ptys = {kind: Pty(argv, directory) for kind, argv in (order[::-1] if backwards else order)}
    try:
        for kind, pty in ptys.items():
            first_screen(pty, kind)
        pump(list(ptys.values()), 1.0)
        before = {kind: (pty.cpu_seconds(), len(pty.chunks), pty.wakeups())
                  for kind, pty in ptys.items()}
        begun = time.monotonic()
        pump(list(ptys.values()), IDLE_SECONDS)
        seconds = time.monotonic() - begun
        result = {}
        for kind, pty in ptys.items():
            cpu, count, wakeups = before[kind]
            times = [moment for moment, _ in pty.chunks[count:]]
            # How much longer than 60 ms each step took, writes some steps apart.
            late = [((later - earlier) / max(1, round((later - earlier) / STEP)) - STEP) * 1000
                    for earlier, later in zip(times, times[1:])]
            result[kind] = {"cpu": (pty.cpu_seconds() - cpu) / seconds,
                            "bytes": pty.total(count) / seconds,
                            "writes": len(pty.chunks) - count, "seconds": seconds,
                            "wakeups": (pty.wakeups() - wakeups) / seconds,
                            "changes": (len(pty.chunks) - count) / seconds, "late": late}
        return result
    finally:
        for pty in ptys.values():
            pty.close()
        shutil.rmtree(directory, ignore_errors=True)


def arrows():
    """KEYS arrows at random moments, Down and Up in turn: how late the moved
    option's first glow comes against the design's (the rest of the step
    under way, then one 60 ms glow of the option left)."""
    directory = scratch()
    pty = Pty([QUENDAL], directory)
    over = []
    try:
        until_chunk_with(pty, CORNER)
        pump([pty], 0.3)
        for key in range(KEYS):
            down = key % 2 == 0
            start = random_moment(pty)
            after = len(pty.chunks)
            pressed = pty.send(b"\x1bOB" if down else b"\x1bOA")
            glow_chunk = until_chunk_with(pty, b"distro apply" if down else b"member apply", after)
            glow = pty.chunks[glow_chunk][0]
            step_start = start + STEP * int((pressed - start) / STEP)
            over.append((glow - (step_start + 2 * STEP)) * 1000)
        pty.send(b"\x1b")
        pump([pty], 0.3)
        return over
    finally:
        pty.close()
        shutil.rmtree(directory, ignore_errors=True)


# The keys of the byte-and-time trace, each sent at two moments: into the
# dark-grey step that ends a round (its end is the boundary the program no
# longer wakes for), and into the step after it, which repeats its frame.
TRACE_KEYS = [("Down", b"\x1bOB"), ("digit", b"2"), ("Esc", b"\x1b"), ("Ctrl-C", b"\x03")]
TRACE_PHASES = (0.030, 0.090)
TRACE_SECONDS = 0.6
WRITE_GAP = 0.005
TRACES = int(os.environ.get("TRACES", "3"))


def trace(argv, key, phase, white):
    """One run to the menu: the writes (bytes, and time since the write that
    starts a round's last, dark grey step) over a round at rest, then key
    sent `phase` into that step in the next round, and the writes for
    TRACE_SECONDS after it or to the end."""
    directory = scratch()
    pty = Pty(argv, directory)

    def writes_from(index):
        # Reads that came within WRITE_GAP of each other are one write (the
        # closing screen comes in several), however this process read them.
        origin = pty.chunks[index][0]
        seen = []
        for moment, data in pty.chunks[index:]:
            if seen and moment - last <= WRITE_GAP:
                seen[-1] = (seen[-1][0], seen[-1][1] + data)
            else:
                seen.append((moment - origin, data))
            last = moment
        return seen

    def dark_grey_step():
        # The white glow, its light grey, then the dark grey.
        until_chunk_with(pty, white, len(pty.chunks))
        next_write(pty)
        return next_write(pty)

    try:
        until_chunk_with(pty, CORNER)
        pump([pty], 0.3)
        rest_index = dark_grey_step()
        pump([pty], 5 * STEP - 0.010)
        rest = writes_from(rest_index)
        index = dark_grey_step()
        start = pty.chunks[index][0]
        pump([pty], max(0.0, start + phase - pty.now()))
        pty.send(key)
        pump([pty], TRACE_SECONDS)
        return rest, writes_from(index)
    finally:
        pty.close()
        shutil.rmtree(directory, ignore_errors=True)


def same_trace(before, now, tolerance):
    """Whether two traces hold the same writes in the same order, each gap
    between writes within tolerance of the other's; the largest difference
    (None when the writes differ)."""
    if [data for _, data in before] != [data for _, data in now]:
        if os.environ.get("TRACE_DEBUG"):
            print("before", before, "\nnow   ", now, file=sys.stderr)
        return False, None
    gaps = [abs((b2 - b1) - (n2 - n1))
            for (b1, _), (b2, _), (n1, _), (n2, _) in zip(before, before[1:], now, now[1:])]
    worst = max(gaps, default=0.0)
    return worst <= tolerance, worst


def traces(white, tolerance):
    """Each case run TRACES times on the program before and now, in turn:
    the cases, each with whether its writes are the same in every round and
    the median of the rounds' largest difference in a gap (seconds)."""
    cases = [("%s %d ms into the step" % (name, round(phase * 1000)), key, phase)
             for name, key in TRACE_KEYS for phase in TRACE_PHASES]
    compared = {name: [] for name, _, _ in cases}
    rests = []
    for _ in range(TRACES):
        for name, key, phase in cases:
            seen = {}
            for kind, argv in random.sample([("before", [BEFORE]), ("now", [QUENDAL])], 2):
                seen[kind] = trace(argv, key, phase, white)
            rests.append(same_trace(seen["before"][0], seen["now"][0], tolerance))
            compared[name].append(same_trace(seen["before"][1], seen["now"][1], tolerance))

    def verdict(name, rounds):
        same = all(worst is not None for _, worst in rounds)
        worst = statistics.median(w for _, w in rounds) if same else None
        return name, same and worst <= tolerance, worst

    return [verdict("at rest", rests)] + [verdict(name, compared[name]) for name, _, _ in cases]


def escapes():
    """ESCS more runs ended by Esc at a random moment, for its p99: how much
    later than the design's wait each ended."""
    over = []
    for _ in range(ESCS):
        directory = scratch()
        pty = Pty([QUENDAL], directory)
        try:
            until_chunk_with(pty, CORNER)
            pump([pty], 0.2)
            start = random_moment(pty)
            pressed = pty.send(b"\x1b")
            step_end = start + STEP * (int((pressed - start) / STEP) + 1)
            pump([pty], 3.0)
            if pty.ended is None:
                raise RuntimeError("quendal did not end on Esc")
            over.append((pty.ended - pressed - max(step_end - pressed, ESCAPE_DELAY)) * 1000)
        finally:
            pty.close()
            shutil.rmtree(directory, ignore_errors=True)
    return over


def interpreted(path):
    """Whether an ELF program names a dynamic loader (a PT_INTERP header):
    a static glibc program holds the loader's name as text too."""
    with open(path, "rb") as program:
        header = program.read(64)
        phoff, = struct.unpack_from("<Q", header, 32)
        size, count = struct.unpack_from("<HH", header, 54)
        program.seek(phoff)
        table = program.read(size * count)
    return any(struct.unpack_from("<I", table, index * size)[0] == 3 for index in range(count))


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main():
    for path in (QUENDAL, MINIMUM, BARE, BARE_LINKED):
        if not os.access(path, os.X_OK):
            sys.exit("build the benchmark first: bash bench/run")
    realtime = precise_reader()
    least = minimum()
    first, cycle = capture()
    frames = frames_file(first, cycle)
    programs = {"quendal": [QUENDAL], "bare": [BARE, frames],
                "sparse": [BARE, frames, "--wake-to-write"]}
    others = {name: tool(name) for name in ("dialog", "whiptail") if tool(name)}
    programs.update(others)
    try:
        runs = {kind: [] for kind in programs}
        for _ in range(RUNS):
            # In a new order each round, so that none always starts after the same one.
            for kind in random.sample(list(programs), len(programs)):
                runs[kind].append(one_run(kind, programs[kind], least["white"]))
        yardstick = {"quendal": [QUENDAL], "bare": [BARE_LINKED, frames]}
        started = starts(yardstick, len(first), True)
        started_new = starts(yardstick, len(first), False)
        # ABBA: which starts first takes turns.
        windows = [idle_window(programs, window % 4 in (1, 2)) for window in range(WINDOWS)]
        more_escapes = escapes()
        bare_late = [value for window in windows for value in window["bare"]["late"]]
        # Each end of a gap between two writes comes late by up to the jitter.
        tolerance = 2 * percentile(bare_late, 0.99) / 1000
        compared = traces(least["white"], tolerance) if BEFORE else None
        over = arrows()
    finally:
        os.remove(frames)

    def med(kind, key):
        return statistics.median(run[key] for run in runs[kind])

    def idle(kind, key):
        return statistics.median(window[kind][key] for window in windows)

    cpu_ratio = statistics.median(w["quendal"]["cpu"] / w["sparse"]["cpu"] for w in windows)
    cpu_ratio_old = statistics.median(w["quendal"]["cpu"] / w["bare"]["cpu"] for w in windows)
    idle_minimum = statistics.median(
        least["cycle"] / least["cycle_writes"] * w["quendal"]["writes"] / w["quendal"]["seconds"]
        for w in windows)
    cpu_model = "unknown"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                cpu_model = re.sub(r"\s+", " ", line.split(":", 1)[1]).strip()
                break
    linked = "shared C library" if interpreted(QUENDAL) else "wholly static"
    print("quendal benchmark: Release build (%s), TERM=%s, 80 x 25 pseudo-terminals; medians of"
          " %d runs," % (linked, TERM, RUNS))
    print("idle CPU over %d windows of %.0f s with all programs running at once (which starts"
          " first taking turns, ABBA); %d arrow keys" % (WINDOWS, IDLE_SECONDS, KEYS))
    print("machine: %s, %d cores, load %s; arrival times read %s"
          % (cpu_model, os.cpu_count(), open("/proc/loadavg").read().split()[0],
             "in real time" if realtime else "at normal priority (not root)"))
    print()

    def other(kind, key, form, source=med):
        return form % source(kind, key) if kind in others else "-"

    rows = []

    def row(name, mine, yardstick, ratio, goal, met, shared=None, form="%s", source=med):
        """met: True, False, or "" for a line that only informs."""
        rows.append((name, mine, yardstick, ratio, goal, met,
                     [other(kind, shared, form, source) if shared else "" for kind in others]))

    q_first = med("quendal", "first_bytes")
    row("bytes, first screen", "%d" % q_first, "%d" % least["first"],
        "%.3fx" % (q_first / least["first"]), "<= 1.02x", q_first <= 1.02 * least["first"],
        "first_bytes", "%d")
    row("  old rule's minimum", "", "%d" % least["first_old"],
        "%.3fx" % (q_first / least["first_old"]), "", "")
    q_arrow = med("quendal", "arrow_bytes")
    row("bytes, one arrow move", "%d" % q_arrow, "%d" % least["arrow"],
        "%.3fx" % (q_arrow / least["arrow"]), "<= 1.02x", q_arrow <= 1.02 * least["arrow"],
        "arrow_bytes", "%d")
    row("  old rule's minimum", "", "%d" % least["arrow_old"],
        "%.3fx" % (q_arrow / least["arrow_old"]), "", "")
    q_wakeups, q_changes = idle("quendal", "wakeups"), idle("quendal", "changes")
    row("wake-ups per second idle", "%.2f" % q_wakeups, "%.2f" % q_changes,
        "%.3fx" % (q_wakeups / q_changes), "= changes", abs(q_wakeups / q_changes - 1) <= 0.02,
        "wakeups", "%.2f", idle)
    row("door bytes, first screen", "%d" % least["door_first"], "%d" % least["door_minimum"],
        "%.3fx" % (least["door_first"] / least["door_minimum"]), "<= 1.02x",
        least["door_first"] <= 1.02 * least["door_minimum"])
    q_bytes = idle("quendal", "bytes")
    row("bytes per second idle", "%.1f" % q_bytes, "%.1f" % idle_minimum,
        "%.3fx" % (q_bytes / idle_minimum), "<= 1.0x", q_bytes <= idle_minimum * 1.0005,
        "bytes", "%.1f", idle)
    row("CPU idle, % of a core", "%.4f" % (100 * idle("quendal", "cpu")),
        "%.4f" % (100 * idle("sparse", "cpu")), "%.3fx" % cpu_ratio, "<= 1.1x", cpu_ratio <= 1.1,
        "cpu", "%.4f", lambda kind, key: 100 * idle(kind, key))
    row("  the old yardstick", "", "%.4f" % (100 * idle("bare", "cpu")), "%.3fx" % cpu_ratio_old,
        "(<= 1.1x)", cpu_ratio_old <= 1.1)
    q_start, b_start = (statistics.median(started[kind]) for kind in ("quendal", "bare"))
    row("start to first screen, ms", "%.2f" % q_start, "%.2f" % b_start,
        "%.3fx" % (q_start / b_start), "<= 1.25x", q_start <= 1.25 * b_start,
        "start", "%.2f", lambda kind, key: 1000 * med(kind, key))
    q_new, b_new = (statistics.median(started_new[kind]) for kind in ("quendal", "bare"))
    row("  making QUENDAL.TXT", "%.2f" % q_new, "%.2f" % b_new, "%.3fx" % (q_new / b_new), "", "")
    esc_over = [run["esc_over_ms"] for run in runs["quendal"]] + more_escapes
    bare_p99 = percentile(bare_late, 0.99)
    row("Esc to exit, ms", "%.1f" % med("quendal", "esc_ms"),
        "med %+.2f" % statistics.median(esc_over), "p99 %+.2f" % percentile(esc_over, 0.99),
        "p99 <= %+.2f" % bare_p99, percentile(esc_over, 0.99) <= bare_p99, "esc_ms", "%.1f")
    row("arrow to moved glow, ms", "p50 %+.2f" % percentile(over, 0.5),
        "p99 %+.2f" % percentile(over, 0.99), "", "p99 <= +1 ms", percentile(over, 0.99) <= 1.0,
        "arrow_ms", "%.2f")
    q_memory, b_memory = med("quendal", "memory"), med("bare", "memory")
    dialog_memory = med("dialog", "memory") if "dialog" in others else None
    row("peak resident memory, KiB", "%d" % q_memory, "%d" % dialog_memory if dialog_memory else "-",
        "%.3fx" % (q_memory / dialog_memory) if dialog_memory else "", "<= dialog's",
        dialog_memory is not None and q_memory <= dialog_memory, "memory", "%d")

    header = ("figure", "quendal", "yardstick", "ratio", "goal", "") + tuple(others)
    widths = (27, 12, 13, 8, 13, 7) + (10,) * len(others)
    print("  ".join(title.ljust(width) for title, width in zip(header, widths)).rstrip())
    for name, mine, yardstick, ratio, goal, met, theirs in rows:
        verdict = "" if met == "" else "met" if met else "MISSED"
        cells = (name, mine, yardstick, ratio, goal, verdict) + tuple(theirs)
        print("  ".join(str(cell).ljust(width) for cell, width in zip(cells, widths)).rstrip())
    for kind in ("quendal", "bare", "sparse"):
        late = [value for window in windows for value in window[kind]["late"]]
        print("%-8s a 60 ms step takes %+.2f ms more (median), %+.2f ms (p99)"
              % (kind, percentile(late, 0.5), percentile(late, 0.99)))
    print()
    if compared is None:
        print("bytes and times before and now: not compared (QUENDAL_BEFORE unset)")
    else:
        print("bytes and times, before and now, %d rounds (the same writes, and the median"
              " largest difference of a gap between writes within %.2f ms, twice the bare loop's"
              " p99):" % (TRACES, tolerance * 1000))
        for name, same, worst in compared:
            print("  %-34s %-9s %s" % (name, "same" if same else "DIFFERENT",
                                       "" if worst is None else "largest %.2f ms" % (worst * 1000)))
    print()
    print("yardsticks:")
    print("  first screen: the fewest bytes from this terminfo entry for the same picture, start-up"
          " included (bench/minimum.cpp), with SGR strings joined where setaf and setab are SGR, REP"
          " for one-byte glyphs and ECH where the entry has them, and all its moves; the old rule:"
          " each string whole, no REP or ECH, moves along a row and cup")
    print("  arrow move: the same, for the frames from Down pressed in the white glow to the moved"
          " option's first glow")
    print("  idle bytes: the fewest bytes for the frames the program showed in the window (only"
          " changed visible cells)")
    print("  wake-ups: the program's sleeps a second (the kernel's voluntary context switches),"
          " against its writes, each a change of the screen")
    print("  CPU: a bare C loop (bench/bare.c) that writes the same frames and wakes only to"
          " write, run at the same time; the old yardstick wakes each 60 ms step")
    print("  door: the door's writer on an 80 x 25 ANSI-BBS client against the fewest bytes such a"
          " client takes (CUP, CUF, CUB, CUU, CUD, CR, CR LF, one SGR of 0/1/5/3x/4x; no REP or ECH)")
    print("  start: spawn to the last byte of the first screen, %d starts of each in turns, with"
          " QUENDAL.TXT there (and made, with its directory synced, in the line below); the"
          " yardstick is the bare program writing the same bytes, linked as the program is"
          % START_RUNS)
    print("  Esc: beyond the design's wait, the rest of the 60 ms step or the 25 ms escape delay,"
          " whichever is longer (%d runs), against the bare loop's p99 lateness" % len(esc_over))
    print("  arrow time: beyond the design's glows, the rest of the step and one 60 ms glow, at"
          " random moments (%d keys)" % KEYS)
    print("  memory: VmHWM at the menu, against dialog's in the same run (the bare C program: %d KiB)"
          % b_memory)
    if others:
        print("  %s: bytes and times until their output is quiet for 150 ms; Esc as they end on it"
              % " and ".join(others))


if __name__ == "__main__":
    main()
