"""A caller's client for the door tests: speaks telnet, decodes code page 437
with the control range shown as the PC's glyphs, and keeps the screen in
pyte."""
import codecs
import select
import socket
import time

import pyte

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, NAWS = 0, 1, 3, 31

# The PC's pictures of the control bytes (Python's cp437 keeps them as controls).
CONTROL_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
# Bytes a client acts on rather than shows.
CONTROLS = {0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1B}
ANSI_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def glyph(byte):
    if byte < 0x20 and byte not in CONTROLS:
        return CONTROL_GLYPHS[byte]
    return bytes([byte]).decode("cp437")


class Caller:
    def __init__(self, port, rows=25, telnet=True, sock=None, offer_size=False, encoding="cp437",
                 answers=True):
        """encoding: what the terminal shows, "cp437" or "utf-8"; answers: it tells
        where its cursor is when asked (ESC [ 6 n), as terminals do."""
        self.sock = sock or socket.create_connection(("127.0.0.1", port), timeout=10)
        self.rows = rows
        self.telnet = telnet
        self.encoding = encoding
        self._utf8 = codecs.getincrementaldecoder("utf-8")("replace")
        self.screen = pyte.Screen(80, rows)
        if answers:
            self.screen.write_process_input = lambda text: self.send_raw(text.encode())
        self.stream = pyte.Stream(self.screen)
        self.received = bytearray()  # the data bytes, telnet taken out
        self.commands = []  # (verb, option) the door sent
        self.closed = False
        self.reset = False  # the door's end came as a reset, not a close
        self._pending = b""
        if offer_size:
            # As some clients do, before the door asks: the size is there however
            # late this caller gets to read.
            self.send_raw(bytes([IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, rows, IAC, SE]))

    # --- receiving ---------------------------------------------------------
    def _answer(self, verb, option):
        self.commands.append((verb, option))
        if verb == DO and option == NAWS:
            self.send_raw(bytes([IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, self.rows, IAC, SE]))
        elif verb == DO and option in (SGA, BINARY):
            self.send_raw(bytes([IAC, WILL, option]))
        elif verb == WILL and option in (ECHO, SGA, BINARY):
            self.send_raw(bytes([IAC, DO, option]))
        elif verb == DO:
            self.send_raw(bytes([IAC, WONT, option]))
        elif verb == WILL:
            self.send_raw(bytes([IAC, DONT, option]))

    def _take(self, data):
        data = self._pending + data
        self._pending = b""
        out = bytearray()
        at = 0
        while at < len(data):
            byte = data[at]
            if not self.telnet or byte != IAC:
                out.append(byte)
                at += 1
                continue
            if at + 1 >= len(data):
                self._pending = data[at:]
                break
            verb = data[at + 1]
            if verb == IAC:
                out.append(IAC)
                at += 2
            elif verb in (DO, DONT, WILL, WONT):
                if at + 2 >= len(data):
                    self._pending = data[at:]
                    break
                self._answer(verb, data[at + 2])
                at += 3
            else:
                at += 2
        self.received += out
        if self.encoding == "utf-8":
            self.stream.feed(self._utf8.decode(bytes(out)))
        else:
            self.stream.feed("".join(glyph(b) for b in out))

    def pump(self, seconds=0.05):
        """Reads what arrives within seconds; False once the door hung up."""
        end = time.monotonic() + seconds
        while not self.closed:
            left = end - time.monotonic()
            ready, _, _ = select.select([self.sock], [], [], max(left, 0))
            if not ready:
                break
            try:
                data = self.sock.recv(65536)
            except ConnectionResetError:
                self.reset = True
                data = b""
            except OSError:
                data = b""
            if not data:
                # As a telnet client does: the door's end of the stream ends the call.
                self.sock.close()
                self.closed = True
                break
            self._take(data)
        return not self.closed

    def wait_for(self, text, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if text in self.text():
                return True
            if not self.pump(0.05):
                return text in self.text()
        return False

    def wait_closed(self, seconds=10):
        end = time.monotonic() + seconds
        while not self.closed and time.monotonic() < end:
            self.pump(0.1)
        return self.closed

    # --- sending -----------------------------------------------------------
    def send_raw(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            self.closed = True

    def encoded(self, data):
        """Typed text as the caller's terminal and the connection send it."""
        if isinstance(data, str):
            data = data.encode(self.encoding)
        return data.replace(b"\xff", b"\xff\xff") if self.telnet else data

    def type(self, data):
        self.send_raw(self.encoded(data))
        self.pump(0.05)

    def hang_up(self):
        self.sock.close()
        self.closed = True

    def type_and_hang_up(self, data):
        """Keys, and the end of the caller's stream right behind them (a FIN,
        while what the door sends is still read)."""
        self.sock.sendall(self.encoded(data))
        self.sock.shutdown(socket.SHUT_WR)

    # --- the screen --------------------------------------------------------
    def text(self):
        return "\n".join(self.screen.display)

    def row(self, row):
        """Row text, 1-based, trailing blanks dropped."""
        return self.screen.display[row - 1].rstrip()

    def look(self, column, row):
        """(glyph, PC foreground or None, PC background) of a cell, 1-based."""
        cell = self.screen.buffer[row - 1][column - 1]
        fg = 7 if cell.fg == "default" else PC_OF_ANSI[ANSI_NAMES.index(cell.fg)]
        if cell.bold:
            fg += 8
        bg = 0 if cell.bg == "default" else PC_OF_ANSI[ANSI_NAMES.index(cell.bg)]
        if cell.data == " ":
            return (" ", None, bg)
        if cell.data == "█":
            return ("█", fg, None)
        return (cell.data, fg, bg)


def pc_look(character, attribute):
    """What a caller must see of a PC cell, as Caller.look gives it."""
    fg, bg = attribute & 0x0F, (attribute >> 4) & 0x07
    if character in (0x00, 0x20, 0xFF) or fg == bg:
        return (" ", None, bg)
    if character == 0xDB:
        return ("█", fg, None)
    return (glyph(character), fg, bg)
