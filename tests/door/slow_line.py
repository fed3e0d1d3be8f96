"""A caller on a slow line for the door: a client on 127.0.0.1 that reads
only so many bytes a second, with a 4 KiB receive buffer, idles at the menu
and then presses Down (one_line). The door's tests call it for a short idle;
bench/door_line.py for a long one, and prints the figures."""

import fcntl
import os
import socket
import struct
import subprocess
import tempfile
import threading
import time
import termios

RATES = [240, 960, 3360]
RECEIVE_BUFFER = 4096
SIOCOUTQ = termios.TIOCOUTQ
FIONREAD = termios.FIONREAD
DOWN = b"\x1b[B"
STEP = 0.060


def queued(sock, request):
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), request, b"\0" * 4))[0]


def drop_file(handle, bps):
    return (f"2\r\n{handle}\r\n{bps}\r\nbench\r\n1\r\nJane Doe\r\nNomad\r\n"
            f"20\r\n60\r\n1\r\n1\r\n")


class SlowCaller:
    """Reads rate bytes a second, a little every 10 ms, into a screen."""

    def __init__(self, port, rate):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER)
        self.sock.connect(("127.0.0.1", port))
        self.rate = rate
        self.data = bytearray()
        self.lock = threading.Lock()
        self.received = 0
        self.most_unread = 0
        self.done = False
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        credit, last = 0.0, time.monotonic()
        while not self.done:
            time.sleep(0.01)
            now = time.monotonic()
            credit = min(credit + (now - last) * self.rate, self.rate * 0.05 + 1)
            last = now
            if credit < 1:
                continue
            try:
                if self.done:
                    return
                self.most_unread = max(self.most_unread, queued(self.sock, FIONREAD))
                self.sock.setblocking(False)
                data = self.sock.recv(int(credit))
            except BlockingIOError:
                continue
            except (OSError, ValueError):
                return
            if not data:
                return
            credit -= len(data)
            with self.lock:
                self.received += len(data)
                self.data += self.take_telnet(data)

    def take_telnet(self, data):
        # The door's greeting is all the telnet there is; answered with nothing.
        out, at = bytearray(), 0
        while at < len(data):
            if data[at] == 255 and at + 1 < len(data) and data[at + 1] >= 251:
                at += 3
            elif data[at] == 255 and at + 1 < len(data) and data[at + 1] == 255:
                out.append(255)
                at += 2
            else:
                out.append(data[at])
                at += 1
        return bytes(out)

    def shows(self, text, since):
        """Whether text came after the first since bytes."""
        with self.lock:
            return self.data.find(text, since) >= 0


def one_line(door, rate, bps, idle):
    listener = socket.create_server(("127.0.0.1", 0))
    caller = SlowCaller(listener.getsockname()[1], rate)
    accepted, _ = listener.accept()
    directory = tempfile.mkdtemp(prefix="quendal-line-")
    path = os.path.join(directory, "DOOR32.SYS")
    with open(path, "w") as file:
        file.write(drop_file(accepted.fileno(), bps))
    # A caller idle for longer than the door's default five minutes is not
    # sent back here.
    idle_minutes = str(max(5, int(idle // 60) + 2))
    process = subprocess.Popen([door, "--idle", idle_minutes, path], cwd=directory, pass_fds=[accepted.fileno()],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    most_queued = 0
    end = time.monotonic() + idle
    start_bytes = None
    while time.monotonic() < end:
        most_queued = max(most_queued, queued(accepted, SIOCOUTQ))
        if start_bytes is None and time.monotonic() > end - idle / 2:
            start_bytes, start_at = caller.received, time.monotonic()
        time.sleep(0.05)
    shimmer = (caller.received - start_bytes) / (time.monotonic() - start_at)
    # The menu shows the chosen option alone: Down has shown once the next one is there.
    with caller.lock:
        since = len(caller.data)
    caller.sock.sendall(DOWN)
    pressed = time.monotonic()
    shown = None
    while time.monotonic() < pressed + 120 and process.poll() is None:
        if caller.shows(b"distro", since):
            shown = time.monotonic() - pressed
            break
        time.sleep(0.005)
    caller.done = True
    caller.thread.join()
    process.kill()
    process.wait()
    caller.sock.close()
    accepted.close()
    listener.close()
    return {"rate": rate, "known": bps != 0, "queued": most_queued, "unread": caller.most_unread,
            "key": shown, "shimmer": shimmer}
