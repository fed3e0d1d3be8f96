#!/usr/bin/python3
"""Runs a program in a pseudo-terminal of our own, with pyte as the terminal.

    pyte_run.py PROGRAM COLUMNS ROWS RAW [bce] < STEPS

Each line of STEPS is one step: "?text" waits until the emulated screen shows
text, "=text" types it, "#1b4f72" sends bytes given in hexadecimal, "!name"
prints the screen under that name; anything else is a key: Up, Down, Left,
Right, Enter, Escape. At the end the program's exit is awaited and the screen
printed once more as "end". Every byte the program sent goes to RAW. With
"bce" (the entry's background colour erase) a clear paints the current
background, else the terminal's own.

A screen is printed as "screen NAME HIDDEN" (HIDDEN: 1 when the cursor is
hidden), then one line per cell: "ROW COLUMN FOREGROUND BACKGROUND FLAGS GLYPH",
1-based, colours as "default", "ansi:N" or "rgb:RRGGBB", flags "b" bold and
"r" reverse or "-".

pyte 0.8 has no alternate screen, reads colon-form colours as text, ignores
REP, takes NEL (ESC E) for a bare line feed, and a clear of the screen paints
only the cells written before; all five are supplied here, so that the screen
is what a terminal shows.
"""

import fcntl
import os
import re
import struct
import subprocess
import sys
import termios
import threading
import time

import pyte

KEYS = {"Up": b"\x1b[A", "Down": b"\x1b[B", "Right": b"\x1b[C", "Left": b"\x1b[D",
        "Enter": b"\r", "Escape": b"\x1b"}
ANSI = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
ALTERNATE = re.compile(rb"\x1b\[\?(1049|1047|47)([hl])")
SGR = re.compile(rb"\x1b\[([0-9;:]*)m")


class Screen(pyte.Screen):
    """A pyte screen that also repeats the last character (REP) and clears
    every cell of the lines it erases."""

    last = " "
    bce = False

    def blank(self):
        return self.cursor.attrs if self.bce else self.default_char

    def erase_in_display(self, how=0, *args, **kwargs):
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y)}
        for y in rows.get(how, range(self.lines)):
            for x in range(self.columns):
                self.buffer[y][x] = self.blank()
        self.dirty.update(rows.get(how, range(self.lines)))
        if how in (0, 1):
            self.erase_in_line(how)

    def erase_in_line(self, how=0, *args, **kwargs):
        columns = {0: range(self.cursor.x, self.columns), 1: range(self.cursor.x + 1)}
        for x in columns.get(how, range(self.columns)):
            self.buffer[self.cursor.y][x] = self.blank()

    def draw(self, data):
        super().draw(data)
        if data:
            self.last = data[-1]

    def repeat_last(self, count=1, *args, **kwargs):
        self.draw(self.last * max(count, 1))

    def next_line(self):
        self.carriage_return()
        self.index()


class Stream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, b="repeat_last")
    escape = dict(pyte.ByteStream.escape, E="next_line")


def semicolon_colours(match):
    """38:2::R:G:B, 38:2:R:G:B and 38:5:N in the semicolon form pyte reads."""
    fields = []
    for field in match.group(1).split(b";"):
        parts = field.split(b":")
        if len(parts) > 1 and parts[1] == b"2":
            parts = parts[:2] + parts[-3:]
        fields.append(b";".join(p or b"0" for p in parts))
    return b"\x1b[" + b";".join(fields) + b"m"


def render(data, columns, rows, bce):
    """The screen a terminal with an alternate screen shows after data."""
    normal, alternate = Screen(columns, rows), Screen(columns, rows)
    normal.bce = alternate.bce = bce
    streams = {id(normal): Stream(normal), id(alternate): Stream(alternate)}
    shown, at = normal, 0
    data = SGR.sub(semicolon_colours, bytes(data))
    for match in ALTERNATE.finditer(data):
        streams[id(shown)].feed(data[at:match.start()])
        at = match.end()
        if match.group(2) == b"h" and shown is normal:
            alternate.reset()
            shown = alternate
        elif match.group(2) == b"l":
            shown = normal
    streams[id(shown)].feed(data[at:])
    return shown


def colour(name):
    if name == "default":
        return "default"
    if name in ANSI:
        return "ansi:%d" % ANSI.index(name)
    return "rgb:" + name.upper()


def show(screen, name):
    lines = ["screen %s %d" % (name, 1 if screen.cursor.hidden else 0)]
    for row in range(screen.lines):
        line = screen.buffer[row]
        for column in range(screen.columns):
            cell = line[column]
            flags = ("b" if cell.bold else "") + ("r" if cell.reverse else "") or "-"
            lines.append("%d %d %s %s %s %s" % (row + 1, column + 1, colour(cell.fg),
                                                colour(cell.bg), flags, cell.data or " "))
    print("\n".join(lines), flush=True)


def text_of(screen):
    return "\n".join("".join(screen.buffer[row][c].data for c in range(screen.columns))
                     for row in range(screen.lines))


def main():
    program, columns, rows, raw = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    bce = sys.argv[5:] == ["bce"]
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen([program], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                             preexec_fn=controlling_terminal, close_fds=True)
    os.close(slave)
    received, lock = bytearray(), threading.Lock()

    def read():
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return
            if not chunk:
                return
            with lock:
                received.extend(chunk)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()

    def screen():
        with lock:
            data = bytes(received)
        return render(data, columns, rows, bce)

    for step in sys.stdin.read().splitlines():
        if not step:
            continue
        if step[0] == "?":
            deadline = time.monotonic() + 5
            while step[1:] not in text_of(screen()) and time.monotonic() < deadline:
                time.sleep(0.05)
            if step[1:] not in text_of(screen()):
                print("timeout waiting for %s" % step[1:], flush=True)
                child.kill()
                break
            continue
        if step[0] == "!":
            show(screen(), step[1:])
            continue
        if step[0] == "=":
            os.write(master, step[1:].encode())
        elif step[0] == "#":
            os.write(master, bytes.fromhex(step[1:]))
        else:
            os.write(master, KEYS[step])
        # Keys far apart, as a person presses them.
        time.sleep(0.08)
    try:
        code = child.wait(timeout=5)
    except subprocess.TimeoutExpired:
        child.kill()
        code = -1
    reader.join(timeout=2)
    with open(raw, "wb") as out:
        out.write(received)
    show(screen(), "end")
    print("exit %d" % code, flush=True)


if __name__ == "__main__":
    main()
