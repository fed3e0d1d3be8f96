#!/usr/bin/env python3
"""Memory and idle CPU per session of quendal-web at 1, 100 and 1,000
sessions at the main menu, side by side with quendal-door's (one process per
caller, each on its own socket, as a super-server starts it): the yardstick
is the door, which runs the same program for the same kind of remote user,
so a ratio of 1.00 means a web session costs what a door caller costs.

Memory is each process's proportional set size (PSS: shared pages split
among the processes that share them), summed and divided by the sessions;
for the web that includes the server. Idle CPU is what the processes used
while the clients only read what came (the menu's option glows all the
time), also with the server's share; the server's own CPU and wake-ups (the
kernel's count of times it went to sleep, every thread) are given apart,
as a share of one core and a count a second, for all its sessions. A
session's wake-ups (its process's sleeps) are set against the changes its
page was sent (the WebSocket messages with cells), each a second; the door's
callers answer its requests for the cursor's position, as a caller's
terminal does (a caller who answers none is paced as a slow line and sent
fewer changes), and the CPU of each is also set against each change sent.

Run: /usr/bin/python3 bench/web_sessions.py QUENDAL_WEB QUENDAL_DOOR [SESSIONS...]
(IDLE_SECONDS, 3: how long each measure lasts)"""
import os
import resource
import selectors
import socket
import subprocess
import sys
import tempfile
import time

# Its modules are imported from the source tree, which a run leaves as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from web_client import Server, Page  # noqa: E402

IDLE_SECONDS = float(os.environ.get("IDLE_SECONDS", "3"))


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as file:
        for line in file:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def cpu_ns(pid):
    """The time the process has run on a CPU, in nanoseconds (the scheduler's
    own count: the clock ticks of /proc/PID/stat are too coarse for it)."""
    with open(f"/proc/{pid}/schedstat") as file:
        return int(file.read().split()[0])


def wakeups(pid):
    count = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as file:
            for line in file:
                if line.startswith("voluntary_ctxt_switches:"):
                    count += int(line.split()[1])
    return count


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as file:
        return [int(child) for child in file.read().split()]


class Frames:
    """Counts the screen's changes in what the server sends on one socket:
    its WebSocket messages that carry cells (binary), read frame by frame
    from the stream (a server's frames are not masked)."""

    def __init__(self):
        self.pending = b""
        self.changes = 0

    def take(self, data):
        self.pending += data
        while len(self.pending) >= 2:
            length, at = self.pending[1] & 0x7F, 2
            if length == 126:
                length, at = int.from_bytes(self.pending[2:4], "big"), 4
            elif length == 127:
                length, at = int.from_bytes(self.pending[2:10], "big"), 10
            if len(self.pending) < at + length:
                return
            if self.pending[0] & 0x0F == 2:
                self.changes += 1
            self.pending = self.pending[at + length:]


class Writes:
    """Counts what the door sends on one socket by the reads it takes (the
    door writes each change in one go, a glow step's some 25 bytes), and
    answers its requests for the cursor's position as a caller's terminal
    does: a caller who answers none is paced as a slow line."""

    def __init__(self, sock):
        self.sock = sock
        self.changes = 0

    def take(self, data):
        self.changes += 1
        for _ in range(data.count(b"\x1b[6n")):
            try:
                self.sock.send(b"\x1b[25;80R")
            except (BlockingIOError, ConnectionError):
                pass


def drain(sockets, seconds, frames=None):
    """Reads what comes on the sockets for the time; frames: a Frames for
    each socket, to count the changes by (the stream then read from a
    frame's start: the WebSocket client had read all before)."""
    selector = selectors.DefaultSelector()
    for index, sock in enumerate(sockets):
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ, index)
    end = time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        for key, _ in selector.select(left):
            try:
                data = key.fileobj.recv(65536)
            except (BlockingIOError, ConnectionError):
                continue
            if frames is not None:
                frames[key.data].take(data)
    selector.close()


def measure(pids, sockets, server=None):
    """PSS in KiB and CPU in % of a core for pids together; with a server,
    its own CPU and wake-ups a second, and the wake-ups a second of its
    sessions' processes against the changes a second their pages were sent
    (both summed over the sessions)."""
    frames = [Frames() if server else Writes(sock) for sock in sockets]
    drain(sockets, 0.5, frames)
    for frame in frames:
        frame.changes = 0
    sessions = [pid for pid in pids if pid != server]
    before = sum(cpu_ns(pid) for pid in pids)
    server_before = (cpu_ns(server), wakeups(server)) if server else (0, 0)
    sessions_before = sum(wakeups(pid) for pid in sessions)
    begun = time.monotonic()
    drain(sockets, IDLE_SECONDS, frames)
    seconds = time.monotonic() - begun
    used = sum(cpu_ns(pid) for pid in pids) - before
    server_cpu = server_wakeups = 0.0
    if server:
        server_cpu = (cpu_ns(server) - server_before[0]) / 1e9 / seconds * 100
        server_wakeups = (wakeups(server) - server_before[1]) / seconds
    session_wakeups = (sum(wakeups(pid) for pid in sessions) - sessions_before) / seconds
    changes = sum(frame.changes for frame in frames) / seconds
    memory = sum(pss_kib(pid) for pid in pids)
    return (memory, used / 1e9 / seconds * 100, server_cpu, server_wakeups, session_wakeups,
            changes)


def web(program, count, directory):
    # Every session from the harness's one address.
    server = Server(program, directory, "--sessions", str(count + 1), "--per-address", str(count + 1))
    pages = []
    try:
        for _ in range(count):
            pages.append(Page(server))
            if not pages[-1].wait_for("member apply", timeout=60):
                raise RuntimeError("a page never showed the menu")
            # A page says a word now and then, as a browser's answers to the
            # server's pings do: a page silent for 50 s is taken for gone.
            if len(pages) % 100 == 0:
                for page in pages:
                    page.ws.ping()
        pids = [server.process.pid] + children(server.process.pid)
        return measure(pids, [page.ws.sock for page in pages], server.process.pid)
    finally:
        for page in pages:
            page.ws.close()
        server.stop()


def door(program, count, directory):
    listener = socket.create_server(("127.0.0.1", 0), backlog=count)
    port = listener.getsockname()[1]
    callers, doors = [], []
    for _ in range(count):
        caller = socket.create_connection(("127.0.0.1", port))
        line, _ = listener.accept()
        doors.append(subprocess.Popen([program, "--telnet", "--dir", directory], stdin=line,
                                      stdout=line, stderr=subprocess.DEVNULL))
        line.close()
        callers.append(caller)
    drain(callers, 1.5, [Writes(caller) for caller in callers])  # the telnet greeting's wait
    result = measure([process.pid for process in doors], callers)
    for caller in callers:
        caller.close()
    for process in doors:
        process.wait(30)
    listener.close()
    return result[:2] + result[4:]


def main():
    web_program, door_program = sys.argv[1:3]
    counts = [int(count) for count in sys.argv[3:]] or [1, 100, 1000]
    # Two descriptors for each session in the harness and the server, and room.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 4 * max(counts) + 256)), hard))
    print(f"Per session at the main menu, {IDLE_SECONDS:g} s idle; yardstick: quendal-door "
          "(ratio 1.00: a web session costs a door caller's)")
    print(f"load {open('/proc/loadavg').read().split()[0]}; a session's wake-ups and its page's"
          " changes are each a second, per session; the door's callers answer its position requests,"
          " as a caller's terminal does; CPU is also set against each change sent")
    print(f"{'sessions':>8} {'web PSS':>10} {'door PSS':>10} {'ratio':>6}"
          f" {'web CPU':>9} {'door CPU':>9} {'ratio':>6} {'server CPU':>11} {'wake-ups/s':>11}"
          f" {'session wake-ups':>16} {'changes':>8} {'ratio':>6}"
          f" {'door changes':>12} {'CPU a change':>12}")
    # The web's figures include its server's share of memory and CPU.
    for count in counts:
        with tempfile.TemporaryDirectory() as directory:
            (web_memory, web_cpu, server_cpu, server_wakeups, session_wakeups,
             changes) = web(web_program, count, directory)
        with tempfile.TemporaryDirectory() as directory:
            door_memory, door_cpu, _, door_changes = door(door_program, count, directory)
        per = lambda value: value / count  # noqa: E731
        cpu_ratio = per(web_cpu) / per(door_cpu) if door_cpu else float("nan")
        print(f"{count:>8} {per(web_memory):>7.0f} KiB {per(door_memory):>7.0f} KiB"
              f" {web_memory / door_memory:>6.2f} {per(web_cpu):>8.3f}% {per(door_cpu):>8.3f}%"
              f" {cpu_ratio:>6.2f} {server_cpu:>10.2f}% {server_wakeups:>11.0f}"
              f" {per(session_wakeups):>16.2f} {per(changes):>8.2f}"
              f" {session_wakeups / changes if changes else float('nan'):>6.2f}"
              f" {per(door_changes):>12.2f}"
              f" {(web_cpu / changes) / (door_cpu / door_changes) if changes and door_changes and door_cpu else float('nan'):>12.2f}",
              flush=True)


main()
