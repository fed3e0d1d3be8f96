#!/usr/bin/env python3
"""Memory and idle CPU per session of quendal-web at 1, 10 and 100 sessions at
the main menu, side by side with quendal-door's (one process per caller, each
on its own socket, as a super-server starts it): the yardstick is the door,
which runs the same program for the same kind of remote user.

Memory is each process's proportional set size (PSS: shared pages split
among the processes that share them), summed and divided by the sessions;
for the web that includes the server. Idle CPU is what the processes used
while the clients only read what came (the menu's option glows all the time).

Run: /usr/bin/python3 bench/web_sessions.py QUENDAL_WEB QUENDAL_DOOR [SESSIONS...]"""
import os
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


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as file:
        return [int(child) for child in file.read().split()]


def drain(sockets, seconds):
    selector = selectors.DefaultSelector()
    for sock in sockets:
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ)
    end = time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        for key, _ in selector.select(left):
            try:
                key.fileobj.recv(65536)
            except (BlockingIOError, ConnectionError):
                pass
    selector.close()


def measure(pids, sockets):
    drain(sockets, 0.5)
    before = sum(cpu_ns(pid) for pid in pids)
    drain(sockets, IDLE_SECONDS)
    used = sum(cpu_ns(pid) for pid in pids) - before
    memory = sum(pss_kib(pid) for pid in pids)
    return memory, used / 1e9 / IDLE_SECONDS * 100


def web(program, count, directory):
    server = Server(program, directory, "--sessions", str(count + 1))
    pages = [Page(server) for _ in range(count)]
    for page in pages:
        if not page.wait_for("member apply"):
            raise RuntimeError("a page never showed the menu")
    pids = [server.process.pid] + children(server.process.pid)
    result = measure(pids, [page.ws.sock for page in pages])
    for page in pages:
        page.ws.close()
    server.stop()
    return result


def door(program, count, directory):
    listener = socket.create_server(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    callers, doors = [], []
    for _ in range(count):
        caller = socket.create_connection(("127.0.0.1", port))
        line, _ = listener.accept()
        doors.append(subprocess.Popen([program, "--telnet", "--dir", directory], stdin=line,
                                      stdout=line, stderr=subprocess.DEVNULL))
        line.close()
        callers.append(caller)
    time.sleep(1.0)  # the telnet greeting's wait for a window size
    result = measure([process.pid for process in doors], callers)
    for caller in callers:
        caller.close()
    for process in doors:
        process.wait(10)
    listener.close()
    return result


def main():
    web_program, door_program = sys.argv[1:3]
    counts = [int(count) for count in sys.argv[3:]] or [1, 10, 100]
    print(f"Per session at the main menu, {IDLE_SECONDS:g} s idle; yardstick: quendal-door")
    print(f"{'sessions':>8} {'web PSS':>10} {'door PSS':>10} {'ratio':>6}"
          f" {'web CPU':>9} {'door CPU':>9} {'ratio':>6}")
    # The web's server (its share of memory and its relaying) is in its figures.
    for count in counts:
        with tempfile.TemporaryDirectory() as directory:
            web_memory, web_cpu = web(web_program, count, directory)
        with tempfile.TemporaryDirectory() as directory:
            door_memory, door_cpu = door(door_program, count, directory)
        per = lambda value: value / count  # noqa: E731
        cpu_ratio = per(web_cpu) / per(door_cpu) if door_cpu else float("nan")
        print(f"{count:>8} {per(web_memory):>7.0f} KiB {per(door_memory):>7.0f} KiB"
              f" {web_memory / door_memory:>6.2f} {per(web_cpu):>8.3f}% {per(door_cpu):>8.3f}%"
              f" {cpu_ratio:>6.2f}")


main()
