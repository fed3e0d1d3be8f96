"""A caller on a slow line for the door: a client on 127.0.0.1 that reads
only so many bytes a second, with a 4 KiB receive buffer, idles at the menu
and then presses Down (one_line). The door's tests call it for a short idle;
bench/door_line.py for a long one, and prints the figures.

With relay, the caller is reached through a relay (as a telnet-to-modem
gateway is): it reads all the door sends at once and writes it on to the
caller through buffers the door's kernel does not see, 4 KiB each
(relay=RECEIVE_BUFFER) or the kernel's defaults (relay="default"). The
caller answers the door's cursor position requests, as BBS clients do,
unless answers is False."""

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

    def __init__(self, port, rate, buffer=RECEIVE_BUFFER, answers=True):
        self.sock = socket.socket()
        if buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buffer)
        self.sock.connect(("127.0.0.1", port))
        self.rate = rate
        self.answers = answers
        self.answered = 0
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
                before = max(len(self.data) - 3, 0)
                self.data += self.take_telnet(data)
                asked = self.data.count(b"\x1b[6n", before) if self.answers else 0
            for _ in range(asked):
                # The encoding probe first, as a code page 437 terminal answers
                # it (row 2, column 3); then row 1, column 2: the bytes Shift+F3
                # has on some terminals.
                answer = b"\x1b[1;2R" if self.answered else b"\x1b[2;3R"
                try:
                    self.sock.sendall(answer)
                except OSError:
                    return
                self.answered += 1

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


def pump(source, target):
    """Passes what source sends on to target, waiting on target as it must."""
    while True:
        try:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
        except OSError:
            break
    try:
        target.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def relayed(port, buffer):
    """A relay's sockets (to the door's listener on port, and once the caller
    has connected, to the caller), and the port the caller connects to; the relay's buffers toward the caller are buffer
    bytes, or the kernel's defaults (None)."""
    door_side = socket.create_connection(("127.0.0.1", port))
    listener = socket.create_server(("127.0.0.1", 0))
    sockets = [door_side]

    def serve():
        caller_side, _ = listener.accept()
        sockets.append(caller_side)
        if buffer:
            caller_side.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, buffer)
        threading.Thread(target=pump, args=(door_side, caller_side), daemon=True).start()
        threading.Thread(target=pump, args=(caller_side, door_side), daemon=True).start()
        listener.close()

    threading.Thread(target=serve, daemon=True).start()
    return sockets, listener.getsockname()[1]


def one_line(door, rate, bps, idle, relay=None, answers=True):
    listener = socket.create_server(("127.0.0.1", 0))
    buffer = RECEIVE_BUFFER
    if relay is None:
        caller = SlowCaller(listener.getsockname()[1], rate, buffer, answers)
        accepted, _ = listener.accept()
    else:
        buffer = None if relay == "default" else relay
        relay_sockets, port = relayed(listener.getsockname()[1], buffer)
        accepted, _ = listener.accept()
        caller = SlowCaller(port, rate, buffer, answers)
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
    if relay is not None:
        for end in relay_sockets:
            end.close()
    return {"rate": rate, "known": bps != 0, "queued": most_queued, "unread": caller.most_unread,
            "key": shown, "shimmer": shimmer, "answered": caller.answered, "relay": relay,
            "answers": answers}
