#!/usr/bin/env python3
"""The door's idle CPU against the terminal program's: all idle at the menu
at once, the terminal program (quendal) on an 80 x 25 pseudo-terminal whose
other end reads all it writes, and the door three times: with --telnet on a
TCP connection on 127.0.0.1 (as a super-server starts it) and on a Unix
socket, and on a pty as a serial line; each caller reads all it is sent.
All draw the same glowing option, so the work left to compare is each
device's own. The yardstick is the terminal program.

Prints, over WINDOWS windows of IDLE_SECONDS each (medians): the share of a
core each used, the ratio to the terminal program's, and the wake-ups a
second (the kernel's count of times the process went to sleep). Figures,
never pass or fail.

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


def door(program, directory, line):
    """The door on a line of the kind: its process and the caller's end."""
    if line == "pty":
        return terminal(program, directory, ["--dir", directory])
    if line == "unix":
        caller, end = socket.socketpair()
    else:
        listener = socket.create_server(("127.0.0.1", 0))
        caller = socket.create_connection(listener.getsockname())
        end, _ = listener.accept()
        listener.close()
    process = subprocess.Popen([program, "--telnet", "--dir", directory], stdin=end, stdout=end,
                               stderr=subprocess.DEVNULL)
    end.close()
    caller.setblocking(False)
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


LINES = ["tcp", "unix", "pty"]


def window(quendal, quendal_door):
    with tempfile.TemporaryDirectory() as directory:
        processes, ends = {}, {}
        processes["terminal"], ends["terminal"] = terminal(quendal, directory)
        for line in LINES:
            processes[line], ends[line] = door(quendal_door, directory, line)
        selector = selectors.DefaultSelector()
        for end in ends.values():
            selector.register(end, selectors.EVENT_READ)
        # Past the start and the telnet greeting's wait: all at the glowing menu.
        read_all(selector, 2.0)
        before = {kind: (cpu_ns(p.pid), wakeups(p.pid)) for kind, p in processes.items()}
        start = time.monotonic()
        read_all(selector, IDLE_SECONDS)
        seconds = time.monotonic() - start
        result = {kind: ((cpu_ns(p.pid) - before[kind][0]) / 1e9 / seconds,
                         (wakeups(p.pid) - before[kind][1]) / seconds)
                  for kind, p in processes.items()}
        for process in processes.values():
            process.kill()
            process.wait()
        selector.close()
        for end in ends.values():
            os.close(end) if isinstance(end, int) else end.close()
    return result


def main():
    quendal, quendal_door = (os.path.abspath(path) for path in sys.argv[1:3])
    windows = [window(quendal, quendal_door) for _ in range(WINDOWS)]

    def median(kind, index):
        return statistics.median(w[kind][index] for w in windows)

    print(f"The door idle at the menu against the terminal program, all at once; medians of"
          f" {WINDOWS} windows of {IDLE_SECONDS:g} s")
    print(f"{'':>28} {'CPU, % of a core':>17} {'ratio':>7} {'wake-ups/s':>11}")
    print(f"{'terminal program, pty':>28} {100 * median('terminal', 0):>17.4f} {'1':>7}"
          f" {median('terminal', 1):>11.2f}")
    names = {"tcp": "door, TCP on 127.0.0.1", "unix": "door, a Unix socket", "pty": "door, a pty"}
    for line in LINES:
        ratio = statistics.median(w[line][0] / w["terminal"][0] for w in windows)
        print(f"{names[line]:>28} {100 * median(line, 0):>17.4f} {ratio:>6.3f}x"
              f" {median(line, 1):>11.2f}")
    print("goal: the door's idle CPU <= 1.05x the terminal program's. On TCP the kernel's own")
    print("work for the line (the loopback's delivery and its acknowledgements) is counted to")
    print("the door; a pty's is done by a kernel worker, counted to no one.")


if __name__ == "__main__":
    main()
