#!/usr/bin/env python3
"""The door's idle CPU against the terminal program's: both idle at the menu
at once, the terminal program (quendal) on an 80 x 25 pseudo-terminal whose
other end reads all it writes, the door (quendal-door --telnet, as a
super-server starts it) on a socket on 127.0.0.1 whose client reads all it
is sent. Both draw the same glowing option, so the work left to compare is
each device's own. The yardstick is the terminal program.

Prints, over WINDOWS windows of IDLE_SECONDS each (medians): the share of a
core each used, the ratio, and the wake-ups a second (the kernel's count of
times the process went to sleep). Figures, never pass or fail.

    door_idle.py QUENDAL QUENDAL_DOOR        (IDLE_SECONDS, 10; WINDOWS, 5)
"""

import fcntl
import os
import selectors
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

IDLE_SECONDS = float(os.environ.get("IDLE_SECONDS", "10"))
WINDOWS = int(os.environ.get("WINDOWS", "5"))
ENVIRONMENT = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
for name in ("NO_COLOR", "COLORTERM", "ESCDELAY"):
    ENVIRONMENT.pop(name, None)


def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as file:
        return int(file.read().split()[0])


def wakeups(pid):
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def terminal(program, directory, arguments=()):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    process = subprocess.Popen([program, *arguments], cwd=directory, env=ENVIRONMENT, stdin=slave,
                               stdout=slave, stderr=slave, start_new_session=True,
                               preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    return process, master


def door(program, directory):
    if os.environ.get("DOOR_LINE") == "pty":
        process, master = terminal(program, directory, ["--dir", directory])
        return process, master
    if os.environ.get("DOOR_LINE") == "unix":
        caller, line = socket.socketpair()
    else:
        listener = socket.create_server(("127.0.0.1", 0))
        caller = socket.create_connection(listener.getsockname())
        line, _ = listener.accept()
        listener.close()
    process = subprocess.Popen([program, "--telnet", "--dir", directory], stdin=line, stdout=line,
                               stderr=subprocess.DEVNULL)
    line.close()
    return process, caller


def read_all(selector, seconds):
    end = time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        for key, _ in selector.select(left):
            try:
                data = (os.read(key.fileobj, 65536) if isinstance(key.fileobj, int)
                        else key.fileobj.recv(65536))
            except (BlockingIOError, OSError):
                data = b"?"
            if not data:
                selector.unregister(key.fileobj)


def window(quendal, quendal_door):
    with tempfile.TemporaryDirectory() as directory:
        term, master = terminal(quendal, directory)
        bbs, caller = door(quendal_door, directory)
        if not isinstance(caller, int):
            caller.setblocking(False)
        selector = selectors.DefaultSelector()
        selector.register(master, selectors.EVENT_READ)
        selector.register(caller, selectors.EVENT_READ)
        # Past the start and the telnet greeting's wait: both at the glowing menu.
        read_all(selector, 2.0)
        pids = {"terminal": term.pid, "door": bbs.pid}
        before = {kind: (cpu_ns(pid), wakeups(pid)) for kind, pid in pids.items()}
        start = time.monotonic()
        read_all(selector, IDLE_SECONDS)
        seconds = time.monotonic() - start
        result = {kind: ((cpu_ns(pid) - before[kind][0]) / 1e9 / seconds,
                         (wakeups(pid) - before[kind][1]) / seconds)
                  for kind, pid in pids.items()}
        for process in (term, bbs):
            process.kill()
            process.wait()
        selector.close()
        os.close(master)
        os.close(caller) if isinstance(caller, int) else caller.close()
    return result


def main():
    quendal, quendal_door = (os.path.abspath(path) for path in sys.argv[1:3])
    windows = [window(quendal, quendal_door) for _ in range(WINDOWS)]

    def median(kind, index):
        return statistics.median(w[kind][index] for w in windows)

    ratio = statistics.median(w["door"][0] / w["terminal"][0] for w in windows)
    print(f"The door idle at the menu against the terminal program, both at once; medians of"
          f" {WINDOWS} windows of {IDLE_SECONDS:g} s")
    print(f"{'':>20} {'door':>9} {'terminal':>9} {'ratio':>7}")
    print(f"{'CPU, % of a core':>20} {100 * median('door', 0):>9.4f} {100 * median('terminal', 0):>9.4f}"
          f" {ratio:>6.3f}x")
    print(f"{'wake-ups a second':>20} {median('door', 1):>9.2f} {median('terminal', 1):>9.2f}")
    print("goal: the door's idle CPU <= 1.05x the terminal program's")


if __name__ == "__main__":
    main()
