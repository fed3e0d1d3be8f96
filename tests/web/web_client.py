"""A page's side of quendal-web over a real WebSocket (Debian's websocket module):
the session's messages, the keys with their sequence numbers, and the 80 x 25
cells as the page keeps them."""
import os
import select
import socket
import subprocess
import threading
import time

import websocket

ENTER, ESC, DOWN, UP, RIGHT, LEFT = (13, 28), (27, 1), (0, 80), (0, 72), (0, 77), (0, 75)


class Server:
    """quendal-web on a free port of 127.0.0.1, in a scratch directory; wrapper:
    what runs it (["prlimit", "--nofile=64"])."""

    def __init__(self, program, directory, *options, wrapper=(), umask=-1):
        self.directory = directory
        self.log = os.path.join(directory, "web.log")
        # What the server and the runs say on standard error (a sanitizer's
        # report): nothing, unless something is wrong.
        self.errors = os.path.join(directory, "stderr")
        with open(self.errors, "w") as errors:
            self.process = subprocess.Popen(
                [*wrapper, program, "--listen", "127.0.0.1:0", "--dir", directory, "--log", self.log,
                 *options],
                stdout=subprocess.PIPE, stderr=errors, text=True, umask=umask)
        line = self.process.stdout.readline()
        if "open http://" not in line:
            raise RuntimeError("no address: " + line + self.stderr())
        self.address = line.split("http://")[1].split("/")[0]
        self.port = int(self.address.split(":")[1])

    def stderr(self):
        with open(self.errors) as errors:
            return errors.read()

    def runs(self):
        """The runs' processes, each an applicant's."""
        pid = self.process.pid
        with open(f"/proc/{pid}/task/{pid}/children") as file:
            return [int(child) for child in file.read().split()]

    def stop(self):
        self.process.stdout.close()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def file(self):
        path = os.path.join(self.directory, "QUENDAL.TXT")
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as file:
            return file.read()

    def log_lines(self, count, timeout=10):
        end = time.monotonic() + timeout
        while True:
            lines = []
            if os.path.exists(self.log):
                with open(self.log) as file:
                    lines = file.read().splitlines()
            if len(lines) >= count or time.monotonic() > end:
                return lines
            time.sleep(0.05)


class Page:
    """A page's WebSocket, as the page opens it: its protocol, and its
    session's token with it to come back to a session (the token rides in
    the protocols, never in the address)."""

    def __init__(self, server, origin=None, token=None, protocols=None, port=None, source=None,
                 host=None, header=None):
        """port: another way to the server (a relay's); source: the address
        the page connects from; host: the Host field, the server's address
        unless given; header: more fields ["X-Forwarded-For: 198.51.100.9"]."""
        self.server = server
        origin = origin or f"http://{host or server.address}"
        if protocols is None:
            protocols = ["quendal"] if token is None else ["quendal", "token." + token]
        extra = {"header": header} if header else {}
        line = socket.create_connection(("127.0.0.1", port or server.port), timeout=10,
                                        source_address=(source, 0) if source else None)
        self.ws = websocket.create_connection(f"ws://{server.address}/ws", origin=origin,
                                              timeout=10, subprotocols=protocols or None,
                                              socket=line, host=host, **extra)
        self.cells = [[(32, 7)] * 80 for _ in range(25)]
        self.cursor = (0, 0, 0x20, 0)
        self.token = None
        self.passed = 0  # the last key the server acknowledged
        self.sequence = 0
        self.texts = []
        self.ended = None
        self.closed = False
        self.frames = 0
        self.touched = set()  # (row, column) of every cell a frame has carried, 0-based
        self.close_code = None

    # -- what the server sends
    def pump(self, seconds=0.0):
        """Takes every message that comes within seconds (at least those waiting)."""
        end = time.monotonic() + seconds
        while not self.closed:
            self.ws.settimeout(max(end - time.monotonic(), 0.01))
            try:
                opcode, data = self.ws.recv_data()
            except websocket.WebSocketTimeoutException:
                return
            except (websocket.WebSocketConnectionClosedException, OSError):
                self.closed = True
                return
            if opcode == websocket.ABNF.OPCODE_CLOSE:
                self.closed = True
                if len(data) >= 2:
                    self.close_code = int.from_bytes(data[:2], "big")
                return
            if opcode == websocket.ABNF.OPCODE_BINARY:
                self.frame(data)
            else:
                self.text(data.decode())

    def frame(self, data):
        self.frames += 1
        self.cursor = tuple(data[:4])
        at = 4
        while at < len(data):
            row, column, count = data[at], data[at + 1], data[at + 2]
            at += 3
            for cell in range(count):
                self.cells[row][column + cell] = (data[at], data[at + 1])
                self.touched.add((row, column + cell))
                at += 2

    def text(self, text):
        self.texts.append(text)
        word, _, rest = text.partition(" ")
        if word == "session":
            self.token, passed = rest.split(" ")[:2]
            self.passed = int(passed)
            self.sequence = max(self.sequence, self.passed)
        elif word == "ack":
            self.passed = int(rest)
        elif word == "end":
            self.ended = rest

    def row(self, row):
        """Row 1-25 as text (code page 437)."""
        return bytes(cell[0] for cell in self.cells[row - 1]).decode("cp437")

    def screen(self):
        return "\n".join(self.row(row) for row in range(1, 26))

    def wait_until(self, done, timeout=10):
        """Takes what comes until done() holds, the connection closes or the
        time is up; what done() gives then."""
        end = time.monotonic() + timeout
        while not (result := done()) and not self.closed and time.monotonic() < end:
            self.pump(0.05)
        return result or done()

    def wait_for(self, text, timeout=10):
        return self.wait_until(lambda: text in self.screen(), timeout)

    def wait_closed(self, timeout=10):
        end = time.monotonic() + timeout
        while not self.closed and time.monotonic() < end:
            self.pump(0.1)
        return self.closed

    # -- keys
    def key(self, key, sequence=None):
        if sequence is None:
            self.sequence += 1
            sequence = self.sequence
        self.ws.send_binary(sequence.to_bytes(4, "big") + bytes(key))

    def type(self, *steps):
        for step in steps:
            if isinstance(step, str):
                for character in step.encode("cp437"):
                    self.key((character, 0))
            else:
                self.key(step)

    def steps(self, steps):
        """Waits for each "?text" to show; sends everything else."""
        for step in steps:
            if isinstance(step, str) and step.startswith("?"):
                if not self.wait_for(step[1:]):
                    raise AssertionError(f"waiting for {step[1:]!r}:\n{self.screen()}")
            else:
                self.type(step)

    def drop(self):
        """The connection lost without a word (as a phone's)."""
        self.ws.sock.shutdown(socket.SHUT_RDWR)
        self.ws.sock.close()
        self.closed = True


class Relay:
    """A TCP relay to the server, as a NAT or a Wi-Fi link between a page and
    the server is: it passes bytes both ways until it is frozen, and from then
    on keeps both connections open and forwards nothing, as a connection
    that died without a word looks to both ends. What the server sends after
    that is kept (server_sent)."""

    def __init__(self, server):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.server = server
        self.frozen = threading.Event()
        self.server_sent = b""
        self.sockets = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        page, _ = self.listener.accept()
        upstream = socket.create_connection(("127.0.0.1", self.server.port))
        self.sockets = [page, upstream]
        while True:
            ready, _, _ = select.select([page, upstream], [], [], 0.05)
            for sock in ready:
                data = sock.recv(65536)
                if not data:
                    return
                if self.frozen.is_set():
                    if sock is upstream:
                        self.server_sent += data
                    continue
                (upstream if sock is page else page).sendall(data)

    def freeze(self):
        self.frozen.set()

    def close(self):
        for sock in self.sockets:
            sock.close()
        self.listener.close()
