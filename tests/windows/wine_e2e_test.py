#!/usr/bin/python3
"""End-to-end roads of quendal.exe in wine's console, inside tmux at 80 x 25.

wine_e2e_test.py QUENDAL_EXE WINEPREFIX QUENDAL_RECORDS_EXE [CASE...]
wine_e2e_test.py --list

--list gives the cases one a line (Class.test_name), for CTest to run each
as a test of its own. Exit code 0 when every case run passed, 77 when each
was skipped (it cannot run here), 1 otherwise.

wine's console draws the console cells on the terminal in colour and reports
the keys tmux sends with their PC scan codes. Each test runs in a scratch
directory on a private tmux server; waits are hang guards, not timings.
"""
import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

EXE = PREFIX = RECORDS = None
GUARD_S = 60

# The menu box and its legend, as column, characters and attribute.
MENU_BOX = {
    14: [(26, "┌", 0x08), (27, "───", 0x08), (30, "─", 0x02), (31, "──", 0x08), (33, "─", 0x02),
         (34, "─", 0x08), (35, "──", 0x02), (37, "─", 0x07), (38, "─", 0x02), (39, "────", 0x07),
         (43, "┐", 0x07)],
    15: [(11, "[", 0x07), (12, "▲", 0x08), (13, "]", 0x07), (14, "/", 0x08), (15, "[", 0x07),
         (16, "▼", 0x08), (17, "]", 0x07), (19, "m", 0x07), (20, "o", 0x02), (21, "ve", 0x08),
         (26, "│", 0x08), (43, "│", 0x07)],
    16: [(19, "c", 0x07), (20, "u", 0x02), (21, "rsor", 0x08), (26, "│", 0x08), (43, "│", 0x07)],
    17: [(26, "│", 0x08), (43, "│", 0x07)],
    18: [(26, "└", 0x08), (27, "─", 0x08), (28, "─", 0x02), (29, "──", 0x08), (31, "──", 0x02),
         (33, "─", 0x08), (34, "────", 0x02), (38, "─", 0x07), (39, "─", 0x02), (40, "───", 0x07),
         (43, "┘", 0x02)],
}

# ANSI colour numbers are red 1, green 2, blue 4; the PC's are blue 1, green 2, red 4.
PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def cells_of_screen(lines):
    """Captured rows (capture-pane -e) as lists of (character, PC attribute).
    tmux gives each row only the attribute changes since the cell before it,
    the last cell of the row above included: the colours carry across rows."""
    rows, foreground, background = [], 7, 0
    for line in lines:
        cells = []
        for token in re.findall(r"\x1b\[[0-9;]*m|.", line):
            if not token.startswith("\x1b"):
                cells.append((token, background << 4 | foreground))
                continue
            codes = [int(code) if code else 0 for code in token[2:-1].split(";")]
            for code in codes:
                if code == 0:
                    foreground, background = 7, 0
                elif 30 <= code <= 37:
                    foreground = PC_OF_ANSI[code - 30]
                elif 90 <= code <= 97:
                    foreground = PC_OF_ANSI[code - 90] | 8
                elif code == 39:
                    foreground = 7
                elif 40 <= code <= 47:
                    background = PC_OF_ANSI[code - 40]
                elif code == 49:
                    background = 0
        rows.append(cells + [(" ", background << 4 | 7)] * (80 - len(cells)))
    return rows


class Run:
    """quendal.exe under wine in a fresh tmux server and scratch directory."""

    count = 0

    def __init__(self, prepare=None, user=None):
        if shutil.which("tmux") is None:
            raise AssertionError("tmux is missing: install the package that "
                                 "packaging/debian/windows.txt names for `tmux`")
        self.directory = tempfile.mkdtemp(prefix="quendal-wine-")
        os.chmod(self.directory, 0o777)
        if prepare:
            prepare(self.directory)
        Run.count += 1
        self.server = "quendal-wine-%d-%d" % (os.getpid(), Run.count)
        # The pane runs a script: no quoting through tmux and sh. Ctrl-C reaches
        # the whole foreground group: the shell outlives it to tell the exit code.
        script = os.path.join(self.directory, "run.sh")
        with open(script, "w") as text:
            text.write("trap : INT\nstty -g > stty-before\n%s wine '%s'\ncode=$?\n"
                       "stty -g > stty-after\necho $code > exit-code\nsleep 600\n"
                       % (user or "", EXE))
        environment = ["WINEPREFIX=" + PREFIX, "WINEDEBUG=-all", "COLORTERM=", "NO_COLOR="]
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25",
                  "-c", self.directory, *sum((["-e", e] for e in environment), []),
                  "sh " + script)

    def tmux(self, *arguments):
        # SHELL set: a server runs its panes' commands with it, else with the
        # user's login shell, which for a service account is nologin.
        return subprocess.run(["env", "SHELL=/bin/bash", "tmux", "-L", self.server, *arguments],
                              check=True, capture_output=True, text=True).stdout

    def screen(self, colours=False):
        lines = self.tmux("capture-pane", "-p", *(["-e"] if colours else [])).split("\n")
        return (lines + [""] * 25)[:25]

    def wait_for(self, text, row=None):
        deadline = time.monotonic() + GUARD_S
        while time.monotonic() < deadline:
            screen = self.screen()
            if any(text in line for line in (screen if row is None else [screen[row - 1]])):
                return screen
            time.sleep(0.1)
        raise AssertionError("never shown: %r\n%s" % (text, "\n".join(self.screen())))

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def exit_code(self):
        path = os.path.join(self.directory, "exit-code")
        deadline = time.monotonic() + GUARD_S
        while time.monotonic() < deadline:
            if os.path.exists(path):
                with open(path) as stored:
                    code = stored.read().strip()
                if code:
                    return int(code)
            time.sleep(0.1)
        raise AssertionError("the program never ended\n" + "\n".join(self.screen()))

    def terminal_given_back(self):
        """The terminal's modes after the run are those it had before."""
        def modes(name):
            with open(os.path.join(self.directory, name)) as stored:
                return stored.read()
        return modes("stty-before") == modes("stty-after")

    def cursor_shown(self):
        return self.tmux("display-message", "-p", "#{cursor_flag}").strip() == "1"

    def file(self):
        with open(os.path.join(self.directory, "QUENDAL.TXT"), "rb") as stored:
            return stored.read()

    def close(self):
        subprocess.run(["tmux", "-L", self.server, "kill-server"], capture_output=True)
        shutil.rmtree(self.directory, ignore_errors=True)


class WineRoads(unittest.TestCase):
    def start(self, **options):
        run = Run(**options)
        self.addCleanup(run.close)
        return run

    def test_menu_screen_cell_for_cell(self):
        run = self.start()
        run.wait_for("member apply", row=15)
        rows = cells_of_screen(run.screen(colours=True))
        for row, pieces in MENU_BOX.items():
            for column, characters, attribute in pieces:
                for offset, character in enumerate(characters):
                    self.assertEqual(rows[row - 1][column - 1 + offset], (character, attribute),
                                     "row %d column %d" % (row, column + offset))
        logo = {cell for row in rows[:8] for cell in row[:60] if cell[0] != " "}
        self.assertTrue(logo)
        for character, attribute in logo:
            self.assertIn(character, "█▓▒░")
            self.assertIn(attribute, (0x3B, 0x38, 0x03, 0x0B))
        for row in list(range(9, 13)) + list(range(19, 26)):
            self.assertEqual("".join(c for c, _ in rows[row - 1]).strip(), "", "row %d" % row)
        self.assertEqual("".join(c for c, _ in rows[14][26:42]), "  member apply  ")
        run.keys("Escape")
        self.assertEqual(run.exit_code(), 0)

    def closing_screen(self, run):
        screen = run.wait_for("Please send QUENDAL.TXT")
        self.assertEqual(screen[0], "Please send QUENDAL.TXT to the group at one of the "
                         "addresses below.")
        self.assertEqual(screen[1], "")
        self.assertEqual(screen[2], "     applications@quendal.example")
        self.assertEqual(screen[3], "     Jane Doe @ 2:240/1000.1")
        # Started from a shell, the run waits for no key: its terminal stays.
        self.assertNotIn("Press any key", "\n".join(screen))

    def test_esc_at_the_menu_gives_the_closing_screen_and_an_empty_file(self):
        run = self.start()
        run.wait_for("member apply", row=15)
        run.keys("Down")
        run.wait_for("distro apply", row=16)
        run.keys("Escape")
        self.assertEqual(run.exit_code(), 0)
        self.closing_screen(run)
        self.assertEqual(run.file(), b"")
        self.assertTrue(run.terminal_given_back())
        self.assertTrue(run.cursor_shown())

    def test_whole_member_application(self):
        run = self.start()
        run.wait_for("member apply", row=15)
        run.keys("Enter")
        run.wait_for("Handle:")
        run.type("Nomadx")
        run.wait_for("Nomadx")
        run.keys("BSpace")  # the erased character goes from the screen too
        deadline = time.monotonic() + GUARD_S
        while "Nomadx" in "\n".join(run.screen()) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn(" Handle: Nomad", [line.rstrip() for line in run.screen()])
        run.keys("Enter")
        run.wait_for("move cursor")
        run.keys("Right")
        run.wait_for("artist")
        run.keys("Enter")
        run.wait_for("(ansi)")
        run.keys("Enter")
        run.wait_for("How to reach you")
        run.type("board Night Owl")
        run.keys("Enter")
        self.assertEqual(run.exit_code(), 0)
        self.closing_screen(run)
        self.assertEqual(run.file(), b"Nomad wants to apply as:\r\n!Artist!\r\n"
                         b"And he/she/it wants to paint in:\r\n(ansi)\r\n"
                         b"he/she/it is reachable on:board Night Owl\r\n")

    def test_whole_distro_application(self):
        run = self.start()
        run.wait_for("member apply", row=15)
        run.keys("2")  # the keypad digit moves as Down does
        run.wait_for("distro apply", row=16)
        run.keys("Enter")
        run.wait_for("(distro)")
        run.keys("Down")
        run.wait_for("(hq)")
        run.keys("Enter")
        run.wait_for("Board Name:")
        run.type("Owl's Nest")
        run.keys("Enter")
        run.wait_for("(analog)")
        run.type("+49 30 1234")
        run.keys("Enter")
        run.wait_for("(isdn)")
        run.type("+49 30 5678")
        run.keys("Enter")
        run.wait_for("[Y/N]")
        run.type("x")
        run.type("y")
        run.wait_for("IP/HTTP:")
        run.type("bbs.example.org")
        run.keys("KPEnter")  # wine gives keypad Enter as Ctrl+Enter
        self.assertEqual(run.exit_code(), 0)
        self.closing_screen(run)
        self.assertEqual(run.file(), b"he/she/it wants to apply as HQ\r\nBoardname: Owl's Nest\r\n"
                         b"Line x (analog): +49 30 1234\r\nLine x (isdn): +49 30 5678\r\n"
                         b"TelNet/WWW/FTP login Available\r\nIP/HTTP: bbs.example.org\r\n")

    def test_ctrl_c_while_the_contact_is_typed_keeps_the_answers(self):
        run = self.start()
        run.wait_for("member apply", row=15)
        run.keys("Enter")
        run.wait_for("Handle:")
        run.type("Nomad")
        run.keys("Enter")
        run.wait_for("move cursor")
        run.keys("Enter")
        run.wait_for("(asm)")
        run.keys("Enter")
        run.wait_for("How to reach you")
        run.type("half a cont")
        run.wait_for("half a cont")
        run.keys("C-c")
        self.assertEqual(run.exit_code(), 255)
        self.assertTrue(run.terminal_given_back())
        self.assertTrue(run.cursor_shown(), "the cursor stayed hidden")
        screen = run.screen()
        self.assertTrue(any("^C" in line for line in screen), "\n".join(screen))
        self.assertNotIn("Please send", "\n".join(screen))
        self.assertEqual(run.file(), b"Nomad wants to apply as:\r\n!Coder!\r\n"
                         b"And he/she/it wants to code in:\r\n(assembler)\r\n")

    def test_read_only_file_ends_with_error_005_before_the_menu(self):
        user = unprivileged_wine()
        if user is None:
            self.skipTest("wine as root opens read-only files for writing, and no "
                          "unprivileged user could run wine here")

        def read_only(directory):
            path = os.path.join(directory, "QUENDAL.TXT")
            with open(path, "wb") as stored:
                stored.write(b"kept\r\n")
            os.chmod(path, 0o444)

        run = self.start(prepare=read_only, user=user)
        self.assertEqual(run.exit_code(), 5)
        screen = run.wait_for("Runtime error 005")
        self.assertIn("Runtime error 005 at OpenApplicationFile.", "\n".join(screen))
        self.assertNotIn("member apply", "\n".join(screen))
        self.assertEqual(run.file(), b"kept\r\n")


class DoubleClick:
    """quendal.exe as a double-click starts it: `wine start /wait` on a virtual
    X server opens a console window of its own. The prefix is a copy of the
    test run's, whose wineserver is ended after each run: a wineserver keeps
    the display it started with."""

    def __init__(self, prefix, prepare=None):
        self.prefix = prefix
        self.server = self.run = None
        self.directory = tempfile.mkdtemp(prefix="quendal-wine-window-")
        self.work = os.path.join(self.directory, "work")
        os.mkdir(self.work)
        shutil.copy(EXE, os.path.join(self.work, "quendal.exe"))
        if prepare:
            prepare(self.work)

    def launch(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                        "1280x800x24", "-nolisten", "tcp"], pass_fds=[write],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as number:
            self.display = ":" + number.readline().strip()
        self.environment = dict(os.environ, DISPLAY=self.display, WINEPREFIX=self.prefix,
                                WINEDEBUG="-all")
        self.run = subprocess.Popen(["wine", "start", "/wait", "quendal.exe"], cwd=self.work,
                                    env=self.environment, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.window = None
        deadline = time.monotonic() + GUARD_S
        while self.window is None and time.monotonic() < deadline:
            if self.window_shown():
                found = self.xdotool("search", "--onlyvisible", "--name", "quendal")
                self.window = found.split()[0]
            else:
                time.sleep(0.2)
        if self.window is None:
            raise AssertionError("the console window never opened")
        # wine's windows take the keys under the pointer.
        geometry = dict(line.split("=") for line in
                        self.xdotool("getwindowgeometry", "--shell", self.window).split())
        self.xdotool("mousemove", str(int(geometry["X"]) + int(geometry["WIDTH"]) // 2),
                     str(int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2))

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.environment,
                              capture_output=True, text=True).stdout

    def window_shown(self):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "quendal"],
                              env=self.environment, capture_output=True).returncode == 0

    def shows_text(self):
        """Whether the window shows more lit pixels than a cursor would."""
        shot = os.path.join(self.directory, "window.png")
        subprocess.run(["import", "-window", self.window, shot], env=self.environment,
                       check=True, capture_output=True)
        lit = subprocess.run(["convert", shot, "-colorspace", "gray", "-threshold", "10%",
                              "-format", "%[fx:round(mean*w*h)]", "info:"],
                             check=True, capture_output=True, text=True).stdout
        return int(lit) > 1000

    def keys(self, *keys):
        self.xdotool("key", "--delay", "100", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "100", text)

    def file(self):
        path = os.path.join(self.work, "QUENDAL.TXT")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as stored:
            return stored.read()

    def wait_for_file(self, contents):
        deadline = time.monotonic() + GUARD_S
        while self.file() != contents and time.monotonic() < deadline:
            time.sleep(0.1)
        if self.file() != contents:
            raise AssertionError("the file never held %r: %r" % (contents, self.file()))

    def exit_code(self):
        return self.run.wait(timeout=GUARD_S)

    def close(self):
        if self.run is not None:
            if self.run.poll() is None:
                self.run.kill()
            self.run.wait()
            subprocess.run(["wineserver", "-k"], env=self.environment, capture_output=True)
        if self.server is not None:
            self.server.terminate()
            self.server.wait()
        shutil.rmtree(self.directory, ignore_errors=True)


class WineDoubleClicked(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.copy = tempfile.mkdtemp(prefix="quendal-wine-window-prefix-")
        cls.prefix = os.path.join(cls.copy, "prefix")
        shutil.copytree(PREFIX, cls.prefix, symlinks=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.copy, ignore_errors=True)

    def start(self, **options):
        missing = [tool for tool in ("Xvfb", "xdotool", "import", "convert")
                   if not shutil.which(tool)]
        self.assertEqual(missing, [], "missing: run packaging/debian/install windows")
        run = DoubleClick(self.prefix, **options)
        self.addCleanup(run.close)
        run.launch()
        return run

    def test_the_closing_screen_stays_until_a_key(self):
        run = self.start()
        run.keys("Return")
        run.type("Nomad")
        run.keys("Return", "Return", "Return")
        run.type("fido")
        run.keys("Return")
        # The last line reaches the file as the run ends, before the closing screen.
        run.wait_for_file(b"Nomad wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code "
                          b"in:\r\n(assembler)\r\nhe/she/it is reachable on:fido\r\n")
        time.sleep(1.5)
        self.assertTrue(run.window_shown(), "the window went with the closing screen")
        self.assertIsNone(run.run.poll())
        run.keys("space")
        self.assertEqual(run.exit_code(), 0)
        self.assertFalse(run.window_shown())

    def test_a_run_time_error_stays_until_a_key(self):
        # A folder of that name cannot be opened as the file, even by root.
        run = self.start(prepare=lambda work: os.mkdir(os.path.join(work, "QUENDAL.TXT")))
        deadline = time.monotonic() + GUARD_S
        while not run.shows_text() and time.monotonic() < deadline:
            time.sleep(0.2)
        time.sleep(1.5)
        self.assertTrue(run.window_shown(), "the window went with the report")
        self.assertIsNone(run.run.poll())
        run.keys("Escape")
        self.assertEqual(run.exit_code(), 5)


class WineWithoutConsole(unittest.TestCase):
    def test_no_console_gets_a_message_and_exit_code_1_and_no_file(self):
        directory = tempfile.mkdtemp(prefix="quendal-wine-none-")
        self.addCleanup(shutil.rmtree, directory, True)
        result = wine(EXE, cwd=directory, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"quendal: there is no console to run in; start it from a console "
                      b"window of at least 80 x 24", result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(os.listdir(directory), [])


# A member record and a stray line, in code page 437: Zoë, Ångström, ß.
UMLAUTS = (b"Zo\x89 wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to code in:\r\n"
           b"(assembler)\r\nhe/she/it is reachable on:\x8fngstr\x94m \xe1\r\nZo\x89 was here\r\n")


def records_in_console(directory, command):
    """The screen, history included, after `command` ran in wine's console in
    tmux (100 columns), and its exit code."""
    # A server of its own each time: one told to end may still be going down.
    Run.count += 1
    server = "quendal-wine-records-%d-%d" % (os.getpid(), Run.count)
    with open(os.path.join(directory, "run.sh"), "w") as script:
        script.write("%s\necho $? > exit-code\nsleep 600\n" % command)
    environment = ["WINEPREFIX=" + PREFIX, "WINEDEBUG=-all", "LANG=C.UTF-8"]
    tmux = ["env", "SHELL=/bin/bash", "tmux", "-L", server]
    subprocess.run(tmux + ["-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "25",
                           "-c", directory, *sum((["-e", e] for e in environment), []),
                           "sh run.sh"], check=True)
    def exit_code():
        try:
            with open(os.path.join(directory, "exit-code")) as stored:
                return stored.read().strip()
        except FileNotFoundError:
            return ""

    try:
        deadline = time.monotonic() + GUARD_S
        while not exit_code():
            if time.monotonic() > deadline:
                raise AssertionError("quendal-records never ended")
            time.sleep(0.1)
        screen = subprocess.run(tmux + ["capture-pane", "-p", "-S", "-", "-E", "-"], check=True,
                                capture_output=True, text=True).stdout
        return screen, int(exit_code())
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)


class WineRecords(unittest.TestCase):
    def scratch(self, files):
        directory = tempfile.mkdtemp(prefix="quendal-wine-records-")
        self.addCleanup(shutil.rmtree, directory, True)
        shutil.copy(RECORDS, os.path.join(directory, "quendal-records.exe"))
        for name, contents in files.items():
            with open(os.path.join(directory, name), "wb") as stored:
                stored.write(contents)
        return directory

    def test_a_console_shows_the_records_as_typed_in_either_code_page(self):
        for command in ("wine quendal-records.exe Zoë.TXT",
                        "wine cmd /c 'chcp 65001 >nul & quendal-records.exe Zoë.TXT'"):
            with self.subTest(command=command):
                directory = self.scratch({"Zoë.TXT": UMLAUTS})
                screen, code = records_in_console(directory, command)
                self.assertEqual(code, 1, screen)
                rows = [line.split() for line in screen.split("\n")]
                self.assertIn(["Zoë.TXT", "1", "Zoë", "coder", "(assembler)", "Ångström", "ß",
                               "yes"], rows, screen)
                # Standard error goes the same way.
                self.assertIn("Zoë.TXT:6: not part of any record: Zoë was here", screen)

    def test_a_console_gets_whole_characters_from_a_long_output(self):
        # Lines of three-byte characters, so that pieces of the output end
        # inside characters.
        record = (b"\xb0" * 20 + b" wants to apply as:\r\n!Coder!\r\nAnd he/she/it wants to "
                  b"code in:\r\n(assembler)\r\nhe/she/it is reachable on:\x8fngstr\x94m \xe1\r\n")
        directory = self.scratch({"BIG.TXT": record * 150})
        screen, code = records_in_console(directory, "wine quendal-records.exe BIG.TXT")
        self.assertEqual(code, 0, screen)
        self.assertEqual([line for line in screen.split("\n") if "\ufffd" in line], [])
        rows = [line.split() for line in screen.split("\n") if line.startswith("BIG.TXT")]
        self.assertEqual(len(rows), 150)
        for row in rows:
            self.assertEqual(row[2:], ["░" * 20, "coder", "(assembler)", "Ångström", "ß", "yes"])

    def test_a_pipe_gets_utf_8_file_names_included(self):
        directory = self.scratch({"Zoë.TXT": UMLAUTS})
        result = subprocess.run(["wine", "quendal-records.exe", "--json", "Zoë.TXT"],
                                cwd=directory, capture_output=True, timeout=GUARD_S,
                                env=dict(os.environ, LANG="C.UTF-8"))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b'"file":"Zo\xc3\xab.TXT"', result.stdout)
        self.assertIn(b'"handle":"Zo\xc3\xab"', result.stdout)
        self.assertIn(b'"contact":"\xc3\x85ngstr\xc3\xb6m \xc3\x9f"', result.stdout)
        self.assertIn(b"not part of any record: Zo\xc3\xab was here", result.stderr)

    def test_csv_of_a_member_record_keeps_its_line_ends(self):
        directory = tempfile.mkdtemp(prefix="quendal-wine-records-")
        self.addCleanup(shutil.rmtree, directory, True)
        with open(os.path.join(directory, "QUENDAL.TXT"), "wb") as stored:
            stored.write(b"Nomad wants to apply as:\r\n!Artist!\r\nAnd he/she/it wants to paint "
                         b"in:\r\n(ansi)\r\nhe/she/it is reachable on:board Night Owl\r\n")
        result = wine(RECORDS, "--csv", "QUENDAL.TXT", cwd=directory)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        self.assertEqual(len(lines), 3, result.stdout)
        self.assertNotIn(b"\r", b"".join(lines))
        self.assertTrue(lines[1].startswith(b"QUENDAL.TXT,1,member,yes,Nomad,artist,(ansi),"
                                            b"board Night Owl"), lines[1])


class WineCommandLine(unittest.TestCase):
    """The Windows programs' command line, as the Linux suite's table has every
    program's: --help and --version on standard output, a command line that is
    wrong in one line on standard error with the program's failure code, nothing
    else done."""

    def test_help_version_and_a_wrong_command_line_answer_alike(self):
        version = os.environ["QUENDAL_VERSION"]
        for name, program, failure, wrong_arguments, wrong in [
                ("quendal", EXE, 1, ["file"], 'unexpected argument "file"'),
                ("quendal-records", RECORDS, 2, ["--csv"], "no FILE given")]:
            with self.subTest(name):
                directory = tempfile.mkdtemp(prefix="quendal-wine-options-")
                self.addCleanup(shutil.rmtree, directory, True)

                def run(*arguments):
                    result = wine(program, *arguments, cwd=directory, stdin=subprocess.DEVNULL)
                    # quendal.exe's standard output is the C library's text
                    # stream (CR LF); quendal-records' is binary (LF).
                    return (result.returncode, result.stdout.replace(b"\r\n", b"\n"),
                            result.stderr.replace(b"\r\n", b"\n"))

                self.assertEqual(run("--version"), (0, f"{name} {version}\n".encode(), b""))
                code, usage, errors = run("--help")
                self.assertEqual((code, errors), (0, b""))
                self.assertTrue(usage.startswith(f"usage: {name}".encode()), usage)
                self.assertIn(b"\n  -h, --help ", usage)
                self.assertIn(b"\n  --version ", usage)
                self.assertEqual(run("-h"), (0, usage, b""))
                self.assertEqual(run("--bogus", "--help"), (0, usage, b""))
                see = f" (see {name} --help)\n"
                self.assertEqual(run("--bogus"),
                                 (failure, b"", f'{name}: unknown option "--bogus"{see}'.encode()))
                self.assertEqual(run(*wrong_arguments), (failure, b"", f"{name}: {wrong}{see}".encode()))
                self.assertEqual(os.listdir(directory), [])


def wine(*arguments, **options):
    """A program run under wine, its output read from files: the wineserver
    keeps the program's output open as long as it runs, 3 s after its last
    program, and a pipe would not end before."""
    with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
        result = subprocess.run(["wine", *arguments], stdout=output, stderr=errors,
                                timeout=GUARD_S, **options)
        output.seek(0)
        errors.seek(0)
        result.stdout, result.stderr = output.read(), errors.read()
    return result


UNPRIVILEGED = {}


def unprivileged_wine():
    """A command prefix that runs wine as nobody with a prefix of its own (root
    passes every permission check), or None."""
    if os.geteuid() != 0:
        return ""
    if "user" in UNPRIVILEGED:
        return UNPRIVILEGED["user"]
    UNPRIVILEGED["user"] = None
    # Kept beside the tests' prefix for the runs after: a new prefix takes
    # 10-20 s.
    home = PREFIX.rstrip("/") + "-nobody"
    os.makedirs(home, exist_ok=True)
    os.chown(home, 65534, 65534)
    prefix = os.path.join(home, "prefix")
    user = ("setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=%s WINEPREFIX=%s"
            % (home, prefix))
    booted = os.path.exists(os.path.join(prefix, "system.reg"))
    if not booted:
        booted = subprocess.run(user.split() + ["wineboot", "-i"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(os.environ, WINEDEBUG="-all"),
                                timeout=300).returncode == 0
    if booted and os.access(EXE, os.R_OK):
        UNPRIVILEGED["user"] = user

    def end_server():
        subprocess.run(user.split() + ["wineserver", "-k"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    atexit.register(end_server)
    return UNPRIVILEGED["user"]


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


if __name__ == "__main__":
    module = sys.modules[__name__]
    loader = unittest.TestLoader()
    if sys.argv[1:] == ["--list"]:
        for case in cases(loader.loadTestsFromModule(module)):
            print(case.id().split(".", 1)[1])
        sys.exit(0)
    EXE, PREFIX, RECORDS = sys.argv[1:4]
    names = sys.argv[4:]
    suite = (loader.loadTestsFromNames(names, module) if names
             else loader.loadTestsFromModule(module))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    # A case that cannot run here is not a pass.
    sys.exit(77 if result.testsRun and len(result.skipped) == result.testsRun else 0)
