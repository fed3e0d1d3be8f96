"""End-to-end tests of quendal-door over real sockets on 127.0.0.1: socat
listens and starts the door for each connection, and callers speak telnet
to it as a board's caller would.

Run: /usr/bin/python3 door_e2e.py DOOR SCREEN_DUMP [unittest arguments]"""
import fcntl
import itertools
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

# Its modules are imported from the source tree, which a run leaves as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_client import Caller, pc_look, IAC, SB, SE, WILL, DO, ECHO, SGA, NAWS  # noqa: E402
import slow_line  # noqa: E402

DOOR = SCREEN_DUMP = None

UP, DOWN, RIGHT, LEFT = "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D"
ENTER = "\r\0"  # as telnet clients send it
ENTERS = ["\r\0", "\r\n", "\r", "\n\r", "\n"]  # telnet's, and cooked terminals' (nc, ncat)

MEMBER_RECORD = (b"Nomad wants to apply as:\r\n!Artist!\r\nAnd he/she/it wants to paint in:\r\n"
                 b"(ansi)\r\nhe/she/it is reachable on:board Night Owl\r\n")


LISTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "debian")


def package_for(thing):
    """The Debian package whose line in packaging/debian/ gives thing in backquotes."""
    # The tests' own list first: a package several lists hold is named by it.
    for name in sorted(os.listdir(LISTS), key=lambda name: (name != "test.txt", name)):
        if name.endswith(".txt"):
            with open(os.path.join(LISTS, name)) as lines:
                for line in lines:
                    if not line.startswith("#") and f"`{thing}`" in line:
                        return f"the Debian package {line.split()[0]} (packaging/debian/{name})"
    return "the packages of packaging/debian/"


# Super-servers live in sbin, which an ordinary user's PATH leaves out.
SEARCH_PATH = os.pathsep.join([os.environ.get("PATH", os.defpath),
                               "/usr/local/sbin", "/usr/sbin", "/sbin"])


def find_program(program):
    return shutil.which(program, path=SEARCH_PATH)


def require(test, *programs):
    """Fails the test with one line naming the package of the first program missing."""
    for program in programs:
        if find_program(program) is None:
            test.fail(f"{program} is missing: install {package_for(program)}")


# The door's clock 60 times as fast, for the door alone: its waits of minutes
# (a caller's idle time, the closing screen's half minute, the drop file's
# minutes) pass in seconds, on the monotonic clock and the ppoll the door
# always waits on.
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def fast_clock(test, speed=60):
    """Environment settings that run the door's clock speed times as fast;
    fails the test, naming the package, where the library is missing."""
    if not os.path.exists(FAKETIME):
        test.fail(f"{FAKETIME} is missing: install {package_for('libfaketime.so.1')}")
    # The sanitizers' runtime would refuse a library loaded before it.
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return {"LD_PRELOAD": FAKETIME, "FAKETIME": f"+0 x{speed}", "ASAN_OPTIONS": asan}


def menu_memory():
    """The PC's text memory with the menu drawn, 25 rows of 160 bytes."""
    dump = subprocess.run([SCREEN_DUMP], capture_output=True, check=True, text=True).stdout
    return [bytes.fromhex(line) for line in dump.split()]


def glowing(column, row):
    return row == 15 and 27 <= column <= 42


def cell_unlike_the_menu(caller, memory):
    """The first cell the caller shows unlike the PC's menu, as (column, row,
    shown, the PC's), else None: the glowing option and the cell never
    written (column 80 of row 25) left out."""
    for row in range(1, 26):
        for column in range(1, 81):
            if glowing(column, row) or (row, column) == (25, 80):
                continue
            cell = memory[row - 1][(column - 1) * 2:(column - 1) * 2 + 2]
            look, wanted = caller.look(column, row), pc_look(cell[0], cell[1])
            if look != wanted:
                return column, row, look, wanted
    return None


def wait_for_the_menu(caller, memory, seconds=10):
    """Takes what comes until the caller shows the PC's menu: None, or the
    last cell still unlike it."""
    end = time.monotonic() + seconds
    while (unlike := cell_unlike_the_menu(caller, memory)) and time.monotonic() < end:
        caller.pump(0.05)
    return unlike


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Board:
    """socat listening on 127.0.0.1, one door per caller, in a scratch directory;
    each door's exit code is appended to the file exits."""

    def __init__(self, directory, options="--telnet", environment=None):
        self.directory = directory
        self.port = free_port()
        command = f'"$DOOR" {options}; echo $? >> exits'
        if environment:
            # Through a script: socat takes the quotes out of its command.
            with open(os.path.join(directory, "door.sh"), "w") as script:
                script.write("".join(f"export {name}='{value}'\n"
                                     for name, value in environment.items()))
                script.write(f'exec "$DOOR" {options}\n')
            command = "sh door.sh; echo $? >> exits"
        self.process = subprocess.Popen(
            ["socat", f"TCP-LISTEN:{self.port},bind=127.0.0.1,reuseaddr,fork",
             f"SYSTEM:{command},stderr,nofork"],
            cwd=directory, env=dict(os.environ, DOOR=DOOR), stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while time.monotonic() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        self.wait_exits(1)  # the probe's own door, hung up at once
        self.reset()

    def reset(self):
        """No record and no exit codes yet, as before the first call."""
        for name in ["QUENDAL.TXT", "exits"]:
            try:
                os.remove(os.path.join(self.directory, name))
            except FileNotFoundError:
                pass

    def exits(self):
        try:
            with open(os.path.join(self.directory, "exits")) as file:
                return [int(line) for line in file.read().split()]
        except FileNotFoundError:
            return []

    def wait_exits(self, count, seconds=15):
        end = time.monotonic() + seconds
        while len(self.exits()) < count and time.monotonic() < end:
            time.sleep(0.05)
        return self.exits()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(10)


class DoorTest(unittest.TestCase):
    options = "--telnet"
    runs_fast = False  # on fast_clock()
    speed = 60  # how much faster, then

    def setUp(self):
        require(self, "socat")
        environment = fast_clock(self, self.speed) if self.runs_fast else None
        self.directory = tempfile.mkdtemp(prefix="quendal-door-")
        self.board = Board(self.directory, self.options, environment)
        self.callers = []

    def tearDown(self):
        for caller in self.callers:
            caller.sock.close()
        self.board.stop()
        shutil.rmtree(self.directory, ignore_errors=True)

    def file(self):
        with open(os.path.join(self.directory, "QUENDAL.TXT"), "rb") as file:
            return file.read()

    def call(self, rows=25, offer_size=False):
        caller = Caller(self.board.port, rows, offer_size=offer_size)
        self.callers.append(caller)
        self.assertTrue(caller.wait_for("member apply"), caller.text())
        return caller

    def steps(self, caller, steps):
        """Waits for each "?text" to show; sends everything else."""
        for step in steps:
            if isinstance(step, str) and step.startswith("?"):
                self.assertTrue(caller.wait_for(step[1:]), f"waiting for {step[1:]!r}:\n{caller.text()}")
            else:
                caller.type(step)

    def member(self, caller, handle="Nomad", contact="board Night Owl", enter=ENTER):
        self.steps(caller, [enter, "?Handle:", handle + enter, "?move cursor", RIGHT,
                            "?artist", enter, "?(ansi)", enter, "?How to reach you",
                            contact + enter])

    def finish(self, caller, answered=True):
        """The closing screen: shown until a key, then the caller is back on the board.
        Under it, where the caller answered, that there is nothing to send."""
        self.assertTrue(caller.wait_for("Please send QUENDAL.TXT"), caller.text())
        if answered:
            self.assertTrue(caller.wait_for("The group has your answers: nothing to send. A key"),
                            caller.text())
        else:
            self.assertNotIn("The group has", caller.text())
        self.assertEqual(self.board.exits(), [])
        caller.type("x")
        self.assertTrue(caller.wait_closed())
        self.assertEqual(self.board.wait_exits(1), [0])


class Menu(DoorTest):
    def test_menu_cell_for_cell(self):
        memory = menu_memory()
        self.assertEqual(len(memory), 25)
        caller = self.call()
        # The telnet options: the door echoes and wants characters at once.
        self.assertIn((WILL, ECHO), caller.commands)
        self.assertIn((WILL, SGA), caller.commands)
        self.assertIn((DO, NAWS), caller.commands)
        self.assertIsNone(wait_for_the_menu(caller, memory))
        for column in range(27, 43):
            # The current option, in whichever colour of its glow.
            look = caller.look(column, 15)
            self.assertEqual(look[0], "  member apply  "[column - 27])
            self.assertIn(look[1], (None, 8, 7, 15))
        # The legend's arrows are the code page's 0x1E and 0x1F.
        self.assertEqual(caller.row(15)[10:17], "[▲]/[▼]")
        caller.type("\x1b")
        self.finish(caller, answered=False)
        self.assertEqual(self.file(), b"")

    def test_24_rows_show_rows_1_to_24(self):
        caller = self.call(rows=24)
        # The menu box and the logo stay where the PC shows them.
        self.assertEqual(caller.row(14)[25], "┌")
        self.assertEqual(caller.row(18)[25], "└")
        self.assertIn("█", caller.row(2))


class Applications(DoorTest):
    def test_member_application(self):
        # The size offered at once: a size answered after the door's wait for it
        # is a redraw of its own.
        caller = self.call(offer_size=True)
        self.member(caller)
        self.finish(caller)
        self.assertEqual(self.file(), MEMBER_RECORD)
        # Mind the bandwidth: the screen is cleared and drawn whole once per form
        # (menu, member form, closing screen), never more.
        self.assertLessEqual(caller.received.count(b"\x1b[2J"), 3)

    def test_member_application_with_each_enter(self):
        for number, enter in enumerate(ENTERS):
            with self.subTest(enter=enter):
                caller = self.call()
                self.member(caller, handle=f"Ann{number}", enter=enter)
                self.assertTrue(caller.wait_for("Please send QUENDAL.TXT"), caller.text())
                caller.type("x")
                self.assertTrue(caller.wait_closed())
        self.assertEqual(self.board.wait_exits(len(ENTERS)), [0] * len(ENTERS))
        self.assertEqual(self.file().count(b"!Artist!\r\n"), len(ENTERS))
        self.assertNotIn(b"\n\n", self.file())

    def test_distro_application(self):
        caller = self.call()
        self.steps(caller, [DOWN, "?distro apply", ENTER, "?(distro)", DOWN, "?(hq)", ENTER,
                            "?Board Name:", "Night Owl" + ENTER, "?Line x (analog)",
                            "+49 30 1234" + ENTER, "?Line x (isdn)", ENTER, "?Login?", "q",
                            "y", "?IP/HTTP:", "owl.example" + ENTER])
        self.finish(caller)
        self.assertEqual(self.file(),
                         b"he/she/it wants to apply as HQ\r\nBoardname: Night Owl\r\n"
                         b"Line x (analog): +49 30 1234\r\nLine x (isdn): \r\n"
                         b"TelNet/WWW/FTP login Available\r\nIP/HTTP: owl.example\r\n")

    def test_code_page_bytes_and_255_reach_the_file(self):
        caller = self.call()
        self.steps(caller, [ENTER, "?Handle:", b"\x82\xe1\xff!\r\0", "?move cursor", "\x1b"])
        self.finish(caller)
        self.assertEqual(self.file(), b"\x82\xe1\xff! wants to apply as:\r\n")

    def test_a_file_failure_is_reported_to_the_caller_and_the_log(self):
        os.mkdir(os.path.join(self.directory, "QUENDAL.TXT"))
        caller = Caller(self.board.port)
        self.callers.append(caller)
        self.assertTrue(caller.wait_for("Runtime error 005 at OpenApplicationFile."), caller.text())
        self.assertTrue(caller.wait_closed())
        self.assertEqual(self.board.wait_exits(1), [5])


class HangUps(DoorTest):
    """A call that ends before its application does: every answer whose Enter came
    first is kept."""

    def test_caller_hangs_up_mid_answer(self):
        caller = self.call()
        self.steps(caller, [ENTER, "?Handle:", "Nomad" + ENTER, "?move cursor", RIGHT,
                            "?artist", ENTER, "?(ansi)", DOWN, "?(ascii)", ENTER,
                            "?How to reach you", "half an ans"])
        caller.hang_up()
        self.assertEqual(self.board.wait_exits(1), [129])
        self.assertEqual(self.file(), b"Nomad wants to apply as:\r\n!Artist!\r\n"
                                      b"And he/she/it wants to paint in:\r\n(ascii)\r\n")

    def test_keys_and_a_hang_up_together(self):
        """Every answer whose Enter came before the hang-up is kept, however much
        was typed ahead behind it, wherever the caller was."""
        distro = [DOWN, "?distro apply", ENTER, "?(distro)", DOWN, "?(hq)", ENTER,
                  "?Board Name:", "Night Owl" + ENTER, "?Line x (analog)", "1234" + ENTER,
                  "?Line x (isdn)", ENTER, "?Login?"]
        distro_lines = (b"he/she/it wants to apply as HQ\r\nBoardname: Night Owl\r\n"
                        b"Line x (analog): 1234\r\nLine x (isdn): \r\n")
        places = [
            ("menu", [], ENTER + "Nomad" + ENTER, b"Nomad wants to apply as:\r\n"),
            ("line editor", [ENTER, "?Handle:"], "Burst" + ENTER, b"Burst wants to apply as:\r\n"),
            ("chooser", [ENTER, "?Handle:", "Nomad" + ENTER, "?move cursor"], RIGHT + ENTER,
             b"Nomad wants to apply as:\r\n!Artist!\r\n"),
            ("Y/N", distro, "y", distro_lines + b"TelNet/WWW/FTP login Available\r\n"),
        ]
        for place, steps, keys, record in places:
            for typed_ahead in (0, 1000, 20000):
                with self.subTest(place=place, typed_ahead=typed_ahead):
                    self.board.reset()
                    caller = self.call()
                    self.steps(caller, steps)
                    # Chooser keys are ignored and a line editor only types: the
                    # bytes typed ahead give no further answer.
                    caller.type_and_hang_up(keys + "a" * typed_ahead)
                    self.assertEqual(self.board.wait_exits(1, seconds=10), [129])
                    self.assertTrue(caller.wait_closed())
                    self.assertEqual(self.file(), record)

    def test_caller_hangs_up_at_the_menu(self):
        caller = self.call()
        caller.hang_up()
        self.assertEqual(self.board.wait_exits(1), [129])
        self.assertEqual(self.file(), b"")

    def test_ctrl_c_stops_at_once(self):
        caller = self.call()
        self.steps(caller, [ENTER, "?Handle:", "Nomad" + ENTER, "?move cursor", "\x03"])
        self.assertTrue(caller.wait_closed())
        self.assertEqual(self.board.wait_exits(1), [255])
        self.assertEqual(self.file(), b"Nomad wants to apply as:\r\n")


class Callers(DoorTest):
    def test_two_and_three_callers_at_once(self):
        for count in (2, 3):
            with self.subTest(callers=count):
                self.board.reset()
                callers = [self.call() for _ in range(count)]
                handles = [f"Caller{n} " + "x" * 100 for n in range(count)]
                # Each step goes to every caller before the next step, so that the
                # runs overlap all the way.
                steps = [[ENTER, "?Handle:", handle + ENTER, "?move cursor", RIGHT, "?artist",
                          ENTER, "?(ansi)", ENTER, "?How to reach you",
                          f"node {n} " + "y" * 100 + ENTER, "?Please send QUENDAL.TXT", "x"]
                         for n, handle in enumerate(handles)]
                for index in range(len(steps[0])):
                    for caller, own in zip(callers, steps):
                        self.steps(caller, [own[index]])
                for caller in callers:
                    self.assertTrue(caller.wait_closed())
                self.assertEqual(self.board.wait_exits(count), [0] * count)
                stored = self.file()
                for n, handle in enumerate(handles):
                    record = (handle.encode() + b" wants to apply as:\r\n!Artist!\r\n"
                              b"And he/she/it wants to paint in:\r\n(ansi)\r\n"
                              b"he/she/it is reachable on:node " + str(n).encode() + b" "
                              + b"y" * 100 + b"\r\n")
                    self.assertIn(record, stored)
                self.assertEqual(len(stored), sum(len(h) for h in handles) + count * (
                    len(MEMBER_RECORD) - len(b"Nomad") - len(b"board Night Owl") + 107))


class CleanStream(DoorTest):
    """A board that has dealt with telnet itself hands the door a clean stream."""
    options = ""

    def test_no_telnet_on_a_clean_stream(self):
        caller = Caller(self.board.port, telnet=False)
        self.callers.append(caller)
        self.assertTrue(caller.wait_for("member apply"), caller.text())
        self.steps(caller, ["\r", "?Handle:", b"\xff\xff\r", "?move cursor", "\x1b",
                            "?Please send QUENDAL.TXT", "x"])
        self.assertTrue(caller.wait_closed())
        self.assertEqual(self.board.wait_exits(1), [0])
        self.assertNotIn(0xFF, caller.received)  # no telnet command was sent
        self.assertEqual(self.file(), b"\xff\xff wants to apply as:\r\n")

    def test_each_enter_on_a_clean_stream(self):
        for number, enter in enumerate(ENTERS):
            with self.subTest(enter=enter):
                caller = Caller(self.board.port, telnet=False)
                self.callers.append(caller)
                self.assertTrue(caller.wait_for("member apply"), caller.text())
                self.steps(caller, [enter, "?Handle:", f"Raw{number}" + enter, "?move cursor",
                                    "\x1b", "?Please send QUENDAL.TXT", "x"])
                self.assertTrue(caller.wait_closed())
        self.assertEqual(self.board.wait_exits(len(ENTERS)), [0] * len(ENTERS))
        self.assertEqual(self.file(), b"".join(b"Raw%d wants to apply as:\r\n" % number
                                               for number in range(len(ENTERS))))


class SlowLine(unittest.TestCase):
    """Callers whose clients read 240, 960 and 3,360 bytes a second (the bench's
    slow lines, for a short idle): the door's queue stays bounded and a key
    still shows. bench/door_line.py prints how fast."""

    def test_the_queue_stays_bounded_and_a_key_shows(self):
        runs = [(rate, bps) for rate in slow_line.RATES for bps in (rate * 10, 0)]
        results = [None] * len(runs)

        def run(index, rate, bps):
            results[index] = slow_line.one_line(DOOR, rate, bps, 3)

        threads = [threading.Thread(target=run, args=(index, rate, bps))
                   for index, (rate, bps) in enumerate(runs)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for (rate, bps), result in zip(runs, results):
            with self.subTest(rate=rate, told=bps != 0):
                self.assertIsNotNone(result)
                # Without pacing the first screen alone (about 3 KB) and a
                # minute of shimmer would pile up; the guard is generous.
                self.assertLess(result["queued"], 16384)
                self.assertIsNotNone(result["key"])


class SlowRelay(unittest.TestCase):
    """A 9,600 bps caller behind a relay with the kernel's default buffers,
    the rate told to nobody (bench/door_line.py prints how fast): a client
    that answers position requests is asked during the glow; one that does
    not still gets its key."""

    def test_the_caller_is_asked_how_far_behind_it_is(self):
        cases = (True, False)
        results = [None] * len(cases)

        def run(index, answers):
            results[index] = slow_line.one_line(DOOR, 960, 0, 3, "default", answers)

        threads = [threading.Thread(target=run, args=(index, answers))
                   for index, answers in enumerate(cases)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for answers, result in zip(cases, results):
            with self.subTest(answers=answers):
                self.assertIsNotNone(result)
                self.assertIsNotNone(result["key"])
                if answers:
                    self.assertGreater(result["answered"], 1)
                else:
                    self.assertEqual(result["answered"], 0)


class ClosingScreen(DoorTest):
    runs_fast = True

    def test_closing_screen_returns_the_caller_after_30_seconds(self):
        caller = self.call()
        caller.type("\x1b")
        self.assertTrue(caller.wait_for("Please send QUENDAL.TXT"), caller.text())
        self.assertTrue(caller.wait_closed(seconds=60))
        self.assertEqual(self.board.wait_exits(1), [0])


class IdleTimeOut(DoorTest):
    # Three minutes on the sped-up clock: three seconds between keys, which a
    # loaded machine still keeps.
    options = "--telnet --idle 3"
    runs_fast = True

    def test_idle_caller_is_sent_back(self):
        caller = self.call()
        self.steps(caller, [ENTER, "?Handle:", "Nomad" + ENTER, "?move cursor"])
        # Keys the chooser ignores, more than the keyboard buffer's 15 (each
        # one over them waits in the connection until the chooser has taken
        # one, a glow each): the notice still arrives, and the end is a
        # close, not a reset.
        caller.type("a" * 20)
        # socat started the door for the call: there is no board to go back to.
        self.assertTrue(caller.wait_for("Idle too long: the answers you gave are saved. Goodbye.",
                                        seconds=75), caller.text())
        self.assertTrue(caller.wait_closed())
        self.assertFalse(caller.reset)
        self.assertEqual(self.board.wait_exits(1), [142])
        self.assertEqual(self.file(), b"Nomad wants to apply as:\r\n")

    def test_a_half_typed_answer_is_said_to_be_lost(self):
        caller = self.call()
        self.steps(caller, [ENTER, "?Handle:", "Nomad" + ENTER, "?move cursor", RIGHT, "?artist",
                            ENTER, "?(ansi)", ENTER, "?How to reach you", "board Ni"])
        self.assertTrue(caller.wait_for("Idle too long: answers saved, not the half-typed one. "
                                        "Goodbye.", seconds=75), caller.text())
        self.assertTrue(caller.wait_closed())
        self.assertEqual(self.board.wait_exits(1), [142])
        self.assertEqual(self.file(), b"Nomad wants to apply as:\r\n!Artist!\r\n"
                                      b"And he/she/it wants to paint in:\r\n(ansi)\r\n")


class IdleNotice(DoorTest):
    options = "--telnet --idle 2"
    runs_fast = True
    # The notice comes a minute before the cut: three seconds for the caller
    # to see it and answer, which a loaded machine still keeps.
    speed = 20

    def test_the_notice_comes_a_minute_before_the_cut_and_leaves_the_answer_as_typed(self):
        caller = self.call()
        self.steps(caller, [ENTER, "?Handle:", "No"])
        self.assertTrue(caller.wait_for("No key for a while", seconds=75), caller.text())
        caller.type("mad" + ENTER)
        self.assertTrue(caller.wait_for("move cursor"), caller.text())
        self.assertNotIn("No key for a while", caller.text())
        self.assertTrue(caller.wait_for("No key for a while", seconds=75), caller.text())
        self.assertTrue(caller.wait_for("Idle too long", seconds=75), caller.text())
        self.assertTrue(caller.wait_closed())
        self.assertEqual(self.board.wait_exits(1), [142])
        self.assertEqual(self.file(), b"Nomad wants to apply as:\r\n")


def drop_file(line=2, handle=0, alias="Nomad", minutes=45):
    return (f"{line}\r\n{handle}\r\n38400\r\nMystic 1.12 A48\r\n12\r\nJane Doe\r\n{alias}\r\n"
            f"20\r\n{minutes}\r\n1\r\n3\r\n")


class DropFileDoor(unittest.TestCase):
    """The door started as a board starts it: DOOR32.SYS naming the caller's
    socket, which the door inherits."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="quendal-door-")
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]

    def tearDown(self):
        self.listener.close()
        shutil.rmtree(self.directory, ignore_errors=True)

    def start(self, text, keep=None, name="DOOR32.SYS", argument=None, ignored=(),
              environment=None):
        path = os.path.join(self.directory, name)
        with open(path, "w", encoding="cp437") as file:
            file.write(text)
        return subprocess.Popen([DOOR, argument or path], cwd=self.directory,
                                env=dict(os.environ, **(environment or {})),
                                pass_fds=[keep] if keep is not None else [],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE,
                                preexec_fn=lambda: [signal.signal(n, signal.SIG_IGN)
                                                    for n in ignored])

    def caller_and_socket(self):
        caller = Caller(self.port)
        accepted, _ = self.listener.accept()
        return caller, accepted


class DropFiles(DropFileDoor):
    def test_inherited_socket_and_the_alias_as_template(self):
        caller, accepted = self.caller_and_socket()
        # The drop file's directory stands for the file, as boards pass it.
        door = self.start(drop_file(handle=accepted.fileno()), keep=accepted.fileno(),
                          argument=self.directory)
        accepted.close()
        self.assertTrue(caller.wait_for("member apply"), caller.text())
        # Ctrl-F at "Handle: " types the alias from the drop file.
        for step in ["\r\0", "?Handle:", "\x06", "?Handle: Nomad", "!\r\0", "?move cursor",
                     "\x1b", "?Please send QUENDAL.TXT", "x"]:
            if step.startswith("?"):
                self.assertTrue(caller.wait_for(step[1:]), caller.text())
            else:
                caller.type(step)
        self.assertTrue(caller.wait_closed())
        stdout, stderr = door.communicate(timeout=10)
        caller.sock.close()
        self.assertEqual(door.returncode, 0, stderr)
        self.assertEqual((stdout, stderr), (b"", b""))  # the board's own streams stay clean
        with open(os.path.join(self.directory, "QUENDAL.TXT"), "rb") as file:
            self.assertEqual(file.read(), b"Nomad! wants to apply as:\r\n")

    def test_out_of_minutes(self):
        caller, accepted = self.caller_and_socket()
        door = self.start(drop_file(handle=accepted.fileno(), minutes=0), keep=accepted.fileno())
        accepted.close()
        self.assertTrue(caller.wait_for("Your minutes are up: no answer was given. "
                                        "Back to the board."), caller.text())
        self.assertTrue(caller.wait_closed())
        door.communicate(timeout=10)
        caller.sock.close()
        self.assertEqual(door.returncode, 142)
        self.assertNotIn("member apply", caller.text())  # the menu is not drawn for no time
        self.assertFalse(caller.reset)

    def test_the_minutes_left_end_the_call_at_their_time(self):
        caller, accepted = self.caller_and_socket()
        door = self.start(drop_file(handle=accepted.fileno(), minutes=1), keep=accepted.fileno(),
                          environment=fast_clock(self))
        accepted.close()
        for wait, typed in [("member apply", ENTER), ("Handle:", "Nomad" + ENTER)]:
            self.assertTrue(caller.wait_for(wait), caller.text())
            caller.type(typed)
        self.assertTrue(caller.wait_for("move cursor"), caller.text())
        # A caller who keeps choosing is never idle: only the minutes end the call.
        for count in range(40):
            if caller.wait_for("Your minutes are up", seconds=0.3):
                break
            caller.type(RIGHT if count % 2 == 0 else LEFT)
        self.assertIn("Your minutes are up: the answers you gave are saved. "
                      "Back to the board.", caller.text())
        self.assertTrue(caller.wait_closed())
        door.communicate(timeout=10)
        caller.sock.close()
        self.assertEqual(door.returncode, 142)
        with open(os.path.join(self.directory, "QUENDAL.TXT"), "rb") as file:
            self.assertEqual(file.read(), b"Nomad wants to apply as:\r\n")

    def test_malformed_drop_files(self):
        listening = self.listener.fileno()
        with open(os.path.join(self.directory, "plain"), "w") as plain, socket.socket() as loose:
            cases = [
                ("listening socket", drop_file(handle=listening), listening,
                 f"the handle {listening} on line 2 is not a socket connected to a caller"),
                ("unconnected socket", drop_file(handle=loose.fileno()), loose.fileno(),
                 "is not a socket connected to a caller"),
                ("missing lines", "2\r\n5\r\n38400\r\n", None, "it ends after line 3"),
                ("garbage", "\x7fELF\x02\x01\x01" + "\x00" * 40, None, "it ends after line 1"),
                ("not a socket", drop_file(handle=plain.fileno()), plain.fileno(),
                 f"the handle {plain.fileno()} on line 2 is not a socket"),
                ("not open", drop_file(handle=57), None, "the handle 57 on line 2 is not open"),
                ("bad minutes", drop_file(minutes="lots"), None, "line 9"),
            ]
            for name, text, keep, reason in cases:
                with self.subTest(name):
                    door = self.start(text, keep=keep)
                    stdout, stderr = door.communicate(timeout=10)
                    self.assertEqual(door.returncode, 1)
                    self.assertEqual(stdout, b"")
                    lines = stderr.decode("cp437").splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith("quendal-door: "), lines)
                    self.assertIn(reason, lines[0])
                    self.assertFalse(os.path.exists(os.path.join(self.directory, "QUENDAL.TXT")))

    def test_wrong_arguments(self):
        # A value the door refuses and a command line that is wrong both end
        # with the door's exit code 1; what is wrong is said as every program
        # says it.
        see = " (see quendal-door --help)"
        for arguments, code, reason in [
                (["--idle", "0"], 1, "--idle takes whole minutes from 1 to 1440"),
                (["--idle", "5x"], 1, "--idle takes whole minutes"),
                (["--encoding", "latin1"], 1, '--encoding takes cp437, utf8 or auto, not "latin1"'),
                (["--encoding"], 1, "quendal-door: --encoding needs cp437|utf8|auto" + see),
                (["--idle"], 1, "quendal-door: --idle needs MINUTES" + see),
                (["--shell"], 1, 'quendal-door: unknown option "--shell"' + see),
                (["a", "b"], 1, 'quendal-door: unexpected argument "b"' + see)]:
            with self.subTest(arguments=arguments):
                door = subprocess.run([DOOR] + arguments, cwd=self.directory, capture_output=True,
                                      stdin=subprocess.DEVNULL, timeout=10)
                self.assertEqual(door.returncode, code)
                self.assertEqual(door.stdout, b"")
                self.assertEqual(len(door.stderr.splitlines()), 1, door.stderr)
                self.assertIn(reason.encode(), door.stderr)
                self.assertEqual(os.listdir(self.directory), [])


class EndingSignals(DropFileDoor):
    """A signal ends the call however busy the line is, and keeps the answers."""

    def test_a_caller_who_stops_reading_does_not_hold_off_a_signal(self):
        caller = socket.socket()
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        caller.connect(self.listener.getsockname())
        accepted, _ = self.listener.accept()
        accepted.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        door = self.start(drop_file(handle=accepted.fileno()), keep=accepted.fileno())
        accepted.close()
        with caller:
            # Each change of the window between 24 and 25 rows redraws the screen;
            # the caller reads none of it, until the door can write no more.
            caller.setblocking(False)
            queued = -1
            for toggle in range(400):
                try:
                    caller.send(bytes([255, 250, 31, 0, 80, 0, 24 + toggle % 2, 255, 240]))
                except BlockingIOError:
                    pass
                time.sleep(0.05)
                waiting = int.from_bytes(fcntl.ioctl(caller, termios.FIONREAD, bytes(4)), "little")
                if toggle % 20 == 19:
                    if waiting == queued:
                        break
                    queued = waiting
            self.assertEqual(queued, waiting)
            self.assertIsNone(door.poll())
            door.send_signal(signal.SIGTERM)
            try:
                door.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                door.kill()
                door.communicate()
                self.fail("the door was still writing 20 s after SIGTERM")
            self.assertEqual(door.returncode, 128 + signal.SIGTERM)

    def test_a_flood_of_bytes_does_not_hold_off_a_signal(self):
        caller, accepted = self.caller_and_socket()
        door = self.start(drop_file(handle=accepted.fileno()), keep=accepted.fileno())
        accepted.close()
        self.assertTrue(caller.wait_for("member apply"), caller.text())
        flooding = threading.Event()
        flooding.set()

        def drain():
            try:
                while caller.sock.recv(65536):
                    pass
            except OSError:
                pass

        def flood():
            caller.sock.settimeout(1)
            sent = 0
            while flooding.is_set():
                try:
                    sent += caller.sock.send(b"x" * 65536)
                except socket.timeout:
                    continue
                except OSError:
                    break
                if sent >= 1 << 20:
                    started.set()

        started = threading.Event()
        threads = [threading.Thread(target=drain, daemon=True),
                   threading.Thread(target=flood, daemon=True)]
        for thread in threads:
            thread.start()
        try:
            self.assertTrue(started.wait(20))
            door.send_signal(signal.SIGTERM)
            try:
                door.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                door.kill()
                door.communicate()
                self.fail("the door was still reading 20 s after SIGTERM")
            self.assertEqual(door.returncode, 128 + signal.SIGTERM)
        finally:
            flooding.clear()
            caller.sock.close()

    def test_every_ending_signal_keeps_the_answers_and_ignored_ones_stay_ignored(self):
        answered = b"Nomad wants to apply as:\r\n"
        # The crash signals too: sent by another process, each only asks to end.
        for number in [signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                       signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF,
                       signal.SIGSYS, signal.SIGTRAP, signal.SIGPWR, signal.SIGIO,
                       signal.SIGRTMIN, signal.SIGRTMAX, signal.SIGINT, signal.SIGABRT,
                       signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, None]:
            with self.subTest(signal=number):
                try:
                    os.remove(os.path.join(self.directory, "QUENDAL.TXT"))
                except FileNotFoundError:
                    pass
                caller, accepted = self.caller_and_socket()
                # None: SIGHUP and SIGUSR1 ignored by the board, as under nohup.
                door = self.start(drop_file(handle=accepted.fileno()), keep=accepted.fileno(),
                                  ignored=() if number else (signal.SIGHUP, signal.SIGUSR1))
                accepted.close()
                for step in ["?member apply", "\r\0", "?Handle:", "Nomad\r\0", "?move cursor"]:
                    if step.startswith("?"):
                        self.assertTrue(caller.wait_for(step[1:]), caller.text())
                    else:
                        caller.type(step)
                if number:
                    door.send_signal(number)
                    door.communicate(timeout=20)
                    # SIGINT is the PC's Ctrl-Break, as Ctrl-C from the caller is.
                    self.assertEqual(door.returncode, 255 if number == signal.SIGINT
                                     else 128 + number)
                else:
                    door.send_signal(signal.SIGHUP)
                    door.send_signal(signal.SIGUSR1)
                    caller.pump(0.2)
                    for step in ["\x1b", "?Please send QUENDAL.TXT", "x"]:
                        if step.startswith("?"):
                            self.assertTrue(caller.wait_for(step[1:]), caller.text())
                        else:
                            caller.type(step)
                    door.communicate(timeout=20)
                    self.assertEqual(door.returncode, 0)
                caller.sock.close()
                with open(os.path.join(self.directory, "QUENDAL.TXT"), "rb") as file:
                    self.assertEqual(file.read(), answered)


ASCII_NOTICE = b"This door needs an ANSI terminal (ANSI-BBS, code page 437). Back to the board.\r\n"
LOG_TIME = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} "
# How the door found the caller's terminal, at the end of a call's line.
LOG_TERMINAL = r"; CP437, 80 x 25 \(telnet\)"
# Then the caller's address, how long the call lasted and the line's rate (the
# loopback's is told by nobody, and too fast to learn).
LOG_CALL = LOG_TERMINAL + r"; from 127\.0\.0\.1:\d+; lasted \d+ s; no rate told or learned"


def door_sys(graphics="GR", lines=52, minutes=45):
    """DOOR.SYS for node 2, laid out as the GAP standard has it."""
    fields = ["COM1:", "38400", "8", "2", "38400", "Y", "N", "Y", "Y", "Jane Doe", "Berlin",
              "030 123", "030 456", "", "20", "12", "12/24/26", str(minutes * 60), str(minutes),
              graphics, "24", "N", "ABC", "A", "01/01/99", "12", "Z", "0", "0", "0", "9999",
              "01/01/70", "C:\\BBS\\", "C:\\GEN\\", "Sysop", "Nomad"]
    return "".join(line + "\r\n" for line in (fields + ["0"] * 16)[:lines])


def dorinfo(graphics="1"):
    """DORINFO1.DEF as RemoteAccess writes it, names in capitals."""
    return "".join(line + "\r\n" for line in [
        "NIGHT OWL BBS", "JOHN", "SYSOP", "COM1", "38400 BAUD,N,8,1", " 0", "JANE", "DOE",
        "BERLIN", graphics, "20", "45"])


class DoorCall(unittest.TestCase):
    """The door started by the test on each caller's connection, with --dir
    for the records and --log for a line per call, in a scratch directory."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="quendal-door-")
        self.records = os.path.join(self.directory, "records")
        self.node = os.path.join(self.directory, "node")
        os.mkdir(self.records)
        os.mkdir(self.node)
        self.log = os.path.join(self.directory, "door.log")
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.callers = []

    def tearDown(self):
        for caller in self.callers:
            caller.sock.close()
        self.listener.close()
        shutil.rmtree(self.directory, ignore_errors=True)

    def drop(self, name, text):
        for old in os.listdir(self.node):
            os.remove(os.path.join(self.node, old))
        with open(os.path.join(self.node, name), "w", encoding="cp437", newline="") as file:
            file.write(text)
        return os.path.join(self.node, name)

    def start(self, arguments, connection=None, keep=None, umask=-1):
        """The door on the connection (standard input and output) or on an
        inherited handle, in the scratch directory, its standard error kept."""
        return subprocess.Popen([DOOR, "--dir", self.records, "--log", self.log] + arguments,
                                cwd=self.directory, stdin=connection or subprocess.DEVNULL,
                                stdout=connection or subprocess.PIPE, stderr=subprocess.PIPE,
                                pass_fds=[keep] if keep is not None else [], umask=umask)

    def call(self, arguments, telnet=True, handle=False, umask=-1):
        """A caller, and the door started on the caller's connection."""
        caller = Caller(self.listener.getsockname()[1], telnet=telnet)
        self.callers.append(caller)
        accepted, _ = self.listener.accept()
        if handle:
            door = self.start(arguments, keep=accepted.fileno(), umask=umask)
        else:
            door = self.start(arguments, connection=accepted, umask=umask)
        accepted.close()
        return caller, door

    def steps(self, caller, steps):
        for step in steps:
            if isinstance(step, str) and step.startswith("?"):
                self.assertTrue(caller.wait_for(step[1:]), f"waiting for {step[1:]!r}:\n{caller.text()}")
            else:
                caller.type(step)

    def ended(self, door, code):
        """The door's exit code, and nothing on its standard error or output."""
        stdout, stderr = door.communicate(timeout=20)
        self.assertEqual(door.returncode, code, stderr)
        self.assertEqual(stderr, b"")
        self.assertIn(stdout, (None, b""))

    def last_log_line(self):
        with open(self.log, "rb") as file:
            return file.read().decode("cp437").splitlines()[-1]

    def stored(self):
        with open(os.path.join(self.records, "QUENDAL.TXT"), "rb") as file:
            return file.read()



class Sysop(DoorCall):
    """The door as a sysop sets it up: --dir for the records, --log for a line per
    call, each drop file form on standard input and output, ASCII callers."""

    def test_help_and_version(self):
        for option, expected in [("--help", b"usage: quendal-door [--telnet] [--idle MINUTES] "
                                            b"[--dir DIRECTORY] [--log FILE] "
                                            b"[--encoding cp437|utf8|auto] [DROPFILE]\n"),
                                 ("--version", b"quendal-door 1.0.0\n")]:
            with self.subTest(option):
                door = subprocess.run([DOOR, "--telnet", option], cwd=self.directory,
                                      capture_output=True, stdin=subprocess.DEVNULL, timeout=10)
                self.assertEqual((door.returncode, door.stderr), (0, b""))
                self.assertTrue(door.stdout.startswith(expected), door.stdout)
        # An option's value is its own, whatever it looks like.
        door = subprocess.run([DOOR, "--telnet", "--dir", "--help"], cwd=self.directory,
                              capture_output=True, stdin=subprocess.DEVNULL, timeout=10)
        self.assertEqual((door.returncode, door.stdout, door.stderr),
                         (1, b"", b"quendal-door: --dir --help: No such file or directory\n"))
        self.assertIn(b"--log FILE", subprocess.run([DOOR, "--help"], capture_output=True).stdout)

    def test_dir_that_cannot_take_the_records(self):
        plain = os.path.join(self.directory, "plain")
        open(plain, "w").close()
        locked = os.path.join(self.directory, "locked")
        os.mkdir(locked, 0o555)
        # Root may write anywhere: the door runs as nobody for the locked case.
        os.chmod(self.directory, 0o755)
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] \
            if os.geteuid() == 0 else []
        for name, directory, prefix, reason in [
                ("missing", os.path.join(self.directory, "gone"), [], "No such file or directory"),
                ("a file", plain, [], "not a directory"),
                ("not writable", locked, as_nobody, "not writable (Permission denied)")]:
            with self.subTest(name):
                door = subprocess.run(prefix + [DOOR, "--dir", directory], cwd=self.records,
                                      capture_output=True, stdin=subprocess.DEVNULL, timeout=10)
                self.assertEqual((door.returncode, door.stdout), (1, b""))
                self.assertEqual(door.stderr.decode(),
                                 f"quendal-door: --dir {directory}: {reason}\n")
                self.assertEqual(os.listdir(locked) + os.listdir(self.records), [])

    def test_dir_keeps_the_records_and_the_log_gets_every_ending(self):
        member = ["\r\0", "?Handle:", "Nomad\r\0", "?move cursor", "\x1b[C", "?artist", "\r\0",
                  "?(ansi)", "\r\0", "?How to reach you", "board Night Owl\r\0",
                  "?Please send QUENDAL.TXT", "x"]
        handle = ["\r\0", "?Handle:", "Nomad\r\0", "?move cursor"]
        for name, steps, last, code, logged in [
                ("record", member, None, 0, ': record written (5 lines); exit 0'),
                ("hang-up", handle, "hang up", 129, ": hang-up, 1 line written; exit 129"),
                ("Ctrl-Break", handle + ["\x03"], None, 255, ": Ctrl-Break, 1 line written; exit 255"),
                ("no record", ["\x1b", "?Please send QUENDAL.TXT", "x"], None, 0, ": no record; exit 0"),
                ("time-out", [], None, 142, ": time-out; exit 142"),
                ("file error", [], None, 5,
                 ": Runtime error 005 at OpenApplicationFile.; exit 5"),
                # Answers the file cannot take are kept in the log, and the caller is told.
                ("answers not saved",
                 handle + ["\x1b", "?Runtime error 101 at CloseApplicationFile. Your answers were not saved."],
                 None, 101, ": Runtime error 101 at CloseApplicationFile.; "
                 "answers not saved: Nomad wants to apply as:; exit 101")]:
            with self.subTest(name):
                shutil.rmtree(self.records)
                os.mkdir(self.records)
                if name == "file error":
                    os.mkdir(os.path.join(self.records, "QUENDAL.TXT"))
                if name == "answers not saved":
                    os.symlink("/dev/full", os.path.join(self.records, "QUENDAL.TXT"))
                drop = self.drop("DOOR.SYS", door_sys(minutes=0 if name == "time-out" else 45))
                caller, door = self.call(["--telnet", drop])
                if name == "time-out":
                    # What the caller sees then is DropFiles' concern: here, the log.
                    self.assertTrue(caller.wait_closed(), caller.text())
                elif name == "file error":
                    self.assertTrue(caller.wait_for("Runtime error 005 at OpenApplicationFile."),
                                    caller.text())
                else:
                    self.assertTrue(caller.wait_for("member apply"), caller.text())
                self.steps(caller, steps)
                if last == "hang up":
                    caller.hang_up()
                self.ended(door, code)
                self.assertRegex(self.last_log_line(), "^" + LOG_TIME + 'node 2 "Nomad"' + re.escape(logged) + LOG_CALL + "$")
                self.assertEqual(os.listdir(self.directory).count("QUENDAL.TXT"), 0)
                if name == "record":
                    self.assertEqual(self.stored(), MEMBER_RECORD)
        with open(self.log, "rb") as file:
            self.assertEqual(len(file.read().splitlines()), 7)
        # Without --log too, standard error stays shut once the caller is on.
        shutil.rmtree(self.records)
        os.makedirs(os.path.join(self.records, "QUENDAL.TXT"))
        caller = Caller(self.listener.getsockname()[1])
        self.callers.append(caller)
        accepted, _ = self.listener.accept()
        door = subprocess.Popen([DOOR, "--telnet", "--dir", self.records], stdin=accepted,
                                stdout=accepted, stderr=subprocess.PIPE, cwd=self.directory)
        accepted.close()
        self.assertTrue(caller.wait_for("Runtime error 005"), caller.text())
        self.ended(door, 5)

    def test_a_lock_another_program_holds_is_said_to_the_caller(self):
        path = os.path.join(self.records, "QUENDAL.TXT")
        with open(path, "wb") as file:
            file.write(b"stored\r\n")
        with open(path, "rb+") as holder:
            fcntl.flock(holder, fcntl.LOCK_EX)
            caller, door = self.call(["--telnet", self.drop("DOOR.SYS", door_sys())])
            self.assertTrue(caller.wait_for("waiting for another program that has QUENDAL.TXT locked"),
                            caller.text())
            self.assertNotIn("member apply", caller.text())
            fcntl.flock(holder, fcntl.LOCK_UN)
        self.steps(caller, ["?member apply", "\x1b", "?Please send QUENDAL.TXT", "x"])
        self.ended(door, 0)
        self.assertEqual(self.stored(), b"stored\r\n")

    def test_each_drop_file_form_on_standard_input_and_output(self):
        door32 = ("{}\r\n-1\r\n38400\r\nSynchronet 3.19\r\n12\r\nJane Doe\r\nNomad\r\n20\r\n45\r\n"
                  "1\r\n3\r\n")
        for name, text, argument, alias, node in [
                ("DOOR.SYS", door_sys(), "node", "Nomad", "2"),
                ("door.sys", door_sys(lines=31), "file", "Jane Doe", "2"),
                ("DORINFO1.DEF", dorinfo("1"), "node", "JANE DOE", "1"),
                ("dorinfo1.def", dorinfo("2"), "file", "JANE DOE", "1"),
                ("DORINFOB.DEF", dorinfo("1"), "node", "JANE DOE", "-"),
                ("DOOR32.SYS", door32.format(0), "node", "Nomad", "3"),
                ("door32.sys", door32.format(2), "file", "Nomad", "3")]:
            with self.subTest(name=name, alias=alias):
                path = self.drop(name, text)
                caller, door = self.call(["--telnet", path if argument == "file" else self.node])
                self.assertTrue(caller.wait_for("member apply"), caller.text())
                # Ctrl-F at "Handle: " types the alias (or the name) from the drop file.
                self.steps(caller, ["\r\0", "?Handle:", "\x06", "?Handle: " + alias, "\r\0",
                                    "?move cursor", "\x1b", "?Please send QUENDAL.TXT", "x"])
                self.ended(door, 0)
                self.assertRegex(self.last_log_line(), "^" + LOG_TIME + f'node {node} "{alias}": '
                                 r"record written \(1 line\); exit 0" + LOG_CALL + "$")
                self.assertTrue(self.stored().endswith(alias.encode() + b" wants to apply as:\r\n"))

    def test_ascii_callers_get_one_plain_line(self):
        door32 = ("2\r\n{}\r\n38400\r\nMystic 1.12 A48\r\n12\r\nJane Doe\r\nNomad\r\n20\r\n45\r\n"
                  "0\r\n3\r\n")
        for name, text, handle, who in [
                ("DOOR32.SYS", door32, True, 'node 3 "Nomad"'),
                ("DOOR.SYS", door_sys("NG"), False, 'node 2 "Nomad"'),
                ("DOOR.SYS", door_sys("7E"), False, 'node 2 "Nomad"'),
                ("DORINFO1.DEF", dorinfo("0"), False, 'node 1 "JANE DOE"')]:
            with self.subTest(name=name, text=text):
                caller = Caller(self.listener.getsockname()[1], telnet=False)
                self.callers.append(caller)
                accepted, _ = self.listener.accept()
                if handle:
                    text = text.format(accepted.fileno())
                path = self.drop(name, text)
                if handle:
                    door = self.start([path], keep=accepted.fileno())
                else:
                    door = self.start(["--telnet", path], connection=accepted)
                accepted.close()
                self.ended(door, 10)
                self.assertTrue(caller.wait_closed())
                self.assertEqual(bytes(caller.received), ASCII_NOTICE)
                self.assertRegex(self.last_log_line(), "^" + LOG_TIME + who +
                                 ": ASCII terminal, told it needs ANSI; exit 10; "
                                 r"from 127\.0\.0\.1:\d+; lasted \d+ s$")
                self.assertEqual(os.listdir(self.records), [])


class TheFile(DoorCall):
    """Who may read what the door makes, and QUENDAL.TXT a named pipe."""

    def test_the_records_and_the_log_are_made_for_owner_and_group(self):
        for umask, mode in [(0o022, 0o640), (0o002, 0o640), (0o077, 0o600)]:
            with self.subTest(umask=oct(umask)):
                shutil.rmtree(self.records)
                os.mkdir(self.records)
                if os.path.exists(self.log):
                    os.remove(self.log)
                caller, door = self.call(["--telnet", self.drop("DOOR.SYS", door_sys())],
                                         umask=umask)
                self.steps(caller, ["?member apply", "\x1b", "?Please send QUENDAL.TXT", "x"])
                self.ended(door, 0)
                for path in [os.path.join(self.records, "QUENDAL.TXT"), self.log]:
                    self.assertEqual(oct(os.stat(path).st_mode & 0o777), oct(mode), path)

    def test_a_named_pipe_nobody_reads_ends_the_call_before_the_menu(self):
        os.mkfifo(os.path.join(self.records, "QUENDAL.TXT"))
        caller, door = self.call(["--telnet", self.drop("DOOR.SYS", door_sys())])
        self.assertTrue(caller.wait_for("Runtime error 152 at OpenApplicationFile."), caller.text())
        self.assertNotIn("member apply", caller.text())
        self.ended(door, 152)
        self.assertRegex(self.last_log_line(), "^" + LOG_TIME + 'node 2 "Nomad": Runtime error 152 '
                         r"at OpenApplicationFile\.; exit 152" + LOG_CALL + "$")

    def test_a_named_pipes_reader_gets_the_record_whole(self):
        path = os.path.join(self.records, "QUENDAL.TXT")
        os.mkfifo(path)
        # Opened not to wait, the test is the pipe's reader from the start.
        reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        caller, door = self.call(["--telnet", self.drop("DOOR.SYS", door_sys())])
        self.steps(caller, ["?member apply", ENTER, "?Handle:", "Nomad" + ENTER, "?move cursor",
                            RIGHT, "?artist", ENTER, "?(ansi)", ENTER, "?How to reach you",
                            "board Night Owl" + ENTER, "?Please send QUENDAL.TXT", "x"])
        self.ended(door, 0)
        self.assertEqual(os.read(reader, 4096), MEMBER_RECORD)
        self.assertEqual(os.read(reader, 1), b"", "the door's close ends what the reader gets")
        self.assertRegex(self.last_log_line(), r': record written \(5 lines\); exit 0')


class SuperServer:
    """A super-server starts the door for each caller, standard input, output
    and error all the caller's socket, in / unless told otherwise."""
    command = None

    def server(self, port, arguments):
        raise NotImplementedError

    def setUp(self):
        require(self, self.command)
        self.directory = tempfile.mkdtemp(prefix="quendal-door-")
        self.records = os.path.join(self.directory, "records")
        os.mkdir(self.records)
        self.log = os.path.join(self.directory, "door.log")
        self.port = free_port()
        self.process = self.server(self.port, ["--telnet", "--dir", self.records, "--log", self.log])
        # Listening, by the kernel's table: a probe call would start a door.
        end = time.monotonic() + 10
        while not self.listening():
            if time.monotonic() > end or self.process.poll() is not None:
                self.tearDown()
                self.fail(f"{self.command} does not listen on port {self.port}")
            time.sleep(0.05)

    def listening(self):
        with open("/proc/net/tcp") as table:
            return any(f":{self.port:04X} " in line and line.split()[3] == "0A"
                       for line in table.readlines()[1:])

    def tearDown(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(10)
        shutil.rmtree(self.directory, ignore_errors=True)

    def log_lines(self, count):
        end = time.monotonic() + 10
        lines = []
        while time.monotonic() < end:
            try:
                with open(self.log, "rb") as file:
                    lines = file.read().decode().splitlines()
            except FileNotFoundError:
                pass
            if len(lines) >= count:
                break
            time.sleep(0.05)
        return lines

    def test_a_call_and_a_file_failure(self):
        caller = Caller(self.port)
        port = caller.sock.getsockname()[1]
        self.assertTrue(caller.wait_for("member apply"), caller.text())
        for step in [ENTER, "?Handle:", "Nomad" + ENTER, "?move cursor", RIGHT, "?artist", ENTER,
                     "?(ansi)", ENTER, "?How to reach you", "board Night Owl" + ENTER,
                     "?Please send QUENDAL.TXT", "x"]:
            if step.startswith("?"):
                self.assertTrue(caller.wait_for(step[1:]), caller.text())
            else:
                caller.type(step)
        self.assertTrue(caller.wait_closed())
        caller.sock.close()
        with open(os.path.join(self.records, "QUENDAL.TXT"), "rb") as file:
            self.assertEqual(file.read(), MEMBER_RECORD)
        # No drop file: the caller's address comes from the socket.
        line = self.log_lines(1)[0]
        self.assertRegex(line, "^" + LOG_TIME + "node - -: record written \\(5 lines\\); exit 0"
                         + LOG_TERMINAL + f"; from 127\\.0\\.0\\.1:{port}; lasted (\\d+) s; "
                         "no rate told or learned$")
        self.assertLess(int(re.search(r"lasted (\d+) s", line)[1]), 60)
        # The report reaches the caller once, on the screen's last row, and
        # never raw through standard error, which is the same socket.
        os.rename(os.path.join(self.records, "QUENDAL.TXT"), os.path.join(self.records, "kept"))
        os.mkdir(os.path.join(self.records, "QUENDAL.TXT"))
        caller = Caller(self.port)
        self.assertTrue(caller.wait_for("Runtime error 005 at OpenApplicationFile."), caller.text())
        self.assertTrue(caller.wait_closed())
        caller.sock.close()
        self.assertEqual(caller.received.count(b"Runtime error"), 1, caller.received)
        self.assertRegex(self.log_lines(2)[1], "^" + LOG_TIME + "node - -: Runtime error 005 at "
                         r"OpenApplicationFile\.; exit 5" + LOG_CALL + "$")


class Xinetd(SuperServer, unittest.TestCase):
    """Debian's xinetd, with a service as the README gives it."""
    command = "xinetd"

    def server(self, port, arguments):
        config = os.path.join(self.directory, "xinetd.conf")
        with open(config, "w") as file:
            file.write("defaults\n{\n}\nservice quendal-door\n{\n"
                       "    type        = UNLISTED\n"
                       f"    port        = {port}\n"
                       "    bind        = 127.0.0.1\n"
                       "    socket_type = stream\n"
                       "    protocol    = tcp\n"
                       "    wait        = no\n"
                       # Required; as anyone but root xinetd can run a service
                       # only as its own user.
                       f"    user        = {pwd.getpwuid(os.geteuid()).pw_name}\n"
                       f"    server      = {DOOR}\n"
                       f"    server_args = {' '.join(arguments)}\n"
                       "    instances   = 10\n"
                       "}\n")
        return subprocess.Popen([find_program(self.command), "-f", config, "-dontfork", "-pidfile",
                                 os.path.join(self.directory, "xinetd.pid")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class SocketActivation(SuperServer, unittest.TestCase):
    """systemd's Accept=yes with StandardInput=socket, as systemd-socket-activate
    gives it without a running systemd."""
    command = "systemd-socket-activate"

    def server(self, port, arguments):
        return subprocess.Popen([find_program(self.command), "-l", f"127.0.0.1:{port}", "-a", "--inetd", DOOR]
                                + arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


TMUX_SERVERS = itertools.count()


def private_tmux(name):
    """A tmux command on a server of its own: a server told to end may still be
    going down, and a new session on its socket fails with "server exited
    unexpectedly", so each trial names a server never used before. A server
    runs its panes' commands with the shell in SHELL, else the user's login
    shell, which for a service account is nologin: SHELL is set to bash."""
    return ["env", "SHELL=/bin/bash", "tmux",
            "-L", f"quendal-door-{name}-{os.getpid()}-{next(TMUX_SERVERS)}", "-f", "/dev/null"]


class LocalConsole(unittest.TestCase):
    """The door started by hand on a terminal, in tmux."""

    def test_a_crash_gives_the_terminal_its_modes_back(self):
        require(self, "tmux")
        # A SIGSEGV sent by another process ends the run in order; a real
        # fault (the preloaded library's, at Ctrl-]) takes the crash path.
        # The modes are read by sh -c, which does not repair them.
        library = os.environ.get("QUENDAL_FAULT_LIBRARY")
        for real in [False, True]:
            with self.subTest(real_fault=real):
                if real and not library:
                    self.skipTest("QUENDAL_FAULT_LIBRARY does not name the fault library")
                self.crash_on_a_local_terminal(library if real else None)

    def crash_on_a_local_terminal(self, library):
        directory = tempfile.mkdtemp(prefix="quendal-door-")
        tmux = private_tmux("crash")
        preload = (f"env LD_PRELOAD='{library}' ASAN_OPTIONS=verify_asan_link_order=0 "
                   "QUENDAL_FAULT=crash:SEGV " if library else "")
        try:
            subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-c", directory,
                                   f"stty -g > before; {preload}'{DOOR}'; echo $? > code; "
                                   "stty -g > after; sleep 30"],
                           check=True)
            door = None
            end = time.monotonic() + 10
            while door is None and time.monotonic() < end:
                shell = subprocess.run(tmux + ["list-panes", "-F", "#{pane_pid}"],
                                       capture_output=True, text=True).stdout.strip()
                with open(f"/proc/{shell}/task/{shell}/children") as children:
                    found = children.read().split()
                pane = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True,
                                      text=True).stdout
                if found and "member apply" in pane:
                    door = int(found[0])
                time.sleep(0.1)
            self.assertIsNotNone(door)
            if library:
                subprocess.run(tmux + ["send-keys", "-H", "1d"], check=True)
            else:
                os.kill(door, signal.SIGSEGV)
            after = os.path.join(directory, "after")
            while not os.path.exists(after) and time.monotonic() < end + 10:
                time.sleep(0.1)
            time.sleep(0.2)
            with open(os.path.join(directory, "before")) as before, open(after) as later:
                self.assertEqual(later.read(), before.read())
            with open(os.path.join(directory, "code")) as code:
                self.assertEqual(code.read(), f"{128 + signal.SIGSEGV}\n")
        finally:
            subprocess.run(tmux + ["kill-server"], capture_output=True)
            shutil.rmtree(directory, ignore_errors=True)


def run_in_tmux(test, name, width, height, command, steps):
    """A sysop's or caller's telnet in a UTF-8 tmux of WIDTH x HEIGHT running COMMAND:
    each step is "?text" to wait for, a list of send-keys arguments, or a callable
    given the screen's lines."""
    tmux = private_tmux(name)

    def screen():
        return subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True,
                              text=True).stdout

    def wait_for(text, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if text in screen():
                return True
            time.sleep(0.1)
        return False

    subprocess.run(tmux + ["new-session", "-d", "-x", str(width), "-y", str(height),
                           "-e", "LC_ALL=C.UTF-8", "-e", "TERM=xterm", "-e", "COLORTERM=",
                           "-e", "NO_COLOR=", f"{command}; sleep 30"], check=True)
    try:
        for step in steps:
            if callable(step):
                step(test, screen().split("\n"))
            elif isinstance(step, str):
                test.assertTrue(wait_for(step[1:]), screen())
            else:
                subprocess.run(tmux + ["send-keys"] + step, check=True)
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)


def menu_in_lines(test, rows):
    """The menu box in its line characters, the logo in its blocks and shades."""
    test.assertEqual(rows[13][25:43], "┌" + "─" * 16 + "┐")
    test.assertEqual(rows[14][25], "│")
    test.assertEqual(rows[17][25:43], "└" + "─" * 16 + "┘")
    test.assertTrue(set("█░").issubset(set("".join(rows[:8]))), "\n".join(rows[:8]))


class Luit(DoorTest):
    """What a sysop would try first: luit -encoding CP437 telnet, in tmux."""

    def test_luit_telnet(self):
        require(self, "tmux", "telnet")
        # Debian's own luit knows CP437, the one of x11-utils does not; where
        # the two exclude each other the lists unpack Debian's one aside.
        unpacked = os.path.join(os.environ.get("QUENDAL_UNPACKED", "/var/lib/quendal/unpacked"),
                                "luit", "usr", "bin", "luit")
        candidates = [path for path in (shutil.which("luit"), unpacked)
                      if path and os.access(path, os.X_OK)]
        knowing = [path for path in candidates if b"CP437" in subprocess.run(
            [path, "-list"], capture_output=True).stdout]
        if not knowing:
            self.fail(f"no luit that knows CP437 (tried {', '.join(candidates) or 'none'}): "
                      f"packaging/debian/install test unpacks {package_for('luit')}")
        luit = knowing[0]
        run_in_tmux(self, "luit", 80, 25,
                    f"{luit} -encoding CP437 telnet 127.0.0.1 {self.board.port}",
                    ["?member apply", menu_in_lines, ["Enter"], "?Handle:", ["-l", "Nomad"],
                     ["Enter"], "?move cursor", ["Right"], ["Enter"], "?(ansi)", ["Down"],
                     "?(ascii)", ["Enter"], "?How to reach you", ["-l", "board Owl"], ["Enter"],
                     "?Please send QUENDAL.TXT", ["x"], "?Connection closed"])
        self.assertEqual(self.board.wait_exits(1), [0])
        self.assertEqual(self.file(), b"Nomad wants to apply as:\r\n!Artist!\r\n"
                                      b"And he/she/it wants to paint in:\r\n(ascii)\r\n"
                                      b"he/she/it is reachable on:board Owl\r\n")


class Subnegotiations(DoorTest):
    """Everything from IAC SB to IAC SE is telnet's, however long: none of it is typing."""

    def test_long_subnegotiations_at_the_start_and_in_an_answer(self):
        terminal_type = bytes([IAC, SB, 24])
        caller = Caller(self.board.port)
        self.callers.append(caller)
        caller.send_raw(terminal_type + b"x" * (1 << 20) + bytes([IAC, SE]))
        self.assertTrue(caller.wait_for("member apply"), caller.text())
        self.steps(caller, [ENTER, "?Handle:", "No"])
        caller.send_raw(terminal_type + b"y" * 200 + bytes([IAC, SE]))
        self.steps(caller, ["mad" + ENTER, "?move cursor", "\x1b"])
        self.finish(caller)
        self.assertEqual(self.file(), b"Nomad wants to apply as:\r\n")


class Encodings(DoorTest):
    """Terminals that answer where their cursor is: a UTF-8 one and a code page
    437 one (a client that does not answer is every other test's)."""
    options = "--telnet --log door.log"

    def test_each_terminal_sees_the_pc_screen_and_gives_the_exact_record(self):
        memory = menu_memory()
        for encoding in ["utf-8", "cp437"]:
            with self.subTest(encoding):
                os.makedirs(self.directory, exist_ok=True)
                caller = Caller(self.board.port, encoding=encoding, answers=True)
                self.callers.append(caller)
                self.assertTrue(caller.wait_for("member apply"), caller.text())
                # Nothing of the probe is left: every cell is the PC's.
                self.assertIsNone(wait_for_the_menu(caller, memory))
                if encoding == "utf-8":
                    self.assertNotIn(b"\xdb", caller.received)
                self.steps(caller, ["\r\0", "?Handle:", "Renée\r\0", "?move cursor",
                                    "\x1b", "?Please send QUENDAL.TXT", "x"])
                self.assertTrue(caller.wait_closed(), caller.text())
        self.assertEqual(self.board.wait_exits(2), [0, 0])
        self.assertEqual(self.file(), b"Ren\x82e wants to apply as:\r\n" * 2)


    def test_a_utf8_terminal_that_answers_nothing_is_found_by_its_typing(self):
        caller = Caller(self.board.port, encoding="utf-8", answers=False)
        self.callers.append(caller)
        self.assertTrue(caller.wait_for("member apply"), caller.text())
        self.assertIn("\ufffd", caller.text())  # code page 437 on a UTF-8 screen, until it types
        self.steps(caller, ["\r\0", "?Handle:", "Renée\r\0", "?move cursor"])
        self.assertNotIn("\ufffd", caller.text())
        self.assertIn("Handle: Renée", caller.text())
        self.steps(caller, ["\x1b", "?Please send QUENDAL.TXT", "x"])
        self.assertTrue(caller.wait_closed(), caller.text())
        self.assertEqual(self.board.wait_exits(1), [0])
        self.assertEqual(self.file(), b"Ren\x82e wants to apply as:\r\n")
        # The log names the encoding the call ended in, and how it was learned.
        with open(os.path.join(self.directory, "door.log")) as log:
            self.assertIn("; UTF-8 (typed), 80 x 25 (telnet); ", log.read())


class Utf8Caller(DoorTest):
    """A caller on a UTF-8 terminal: Debian's telnet in a UTF-8 tmux, no luit."""

    def run_tmux(self, width, height, steps):
        require(self, "tmux", "telnet")
        run_in_tmux(self, "utf8", width, height, f"telnet 127.0.0.1 {self.board.port}", steps)

    def test_a_utf8_caller_sees_the_pc_screen_and_types_accents(self):
        self.run_tmux(80, 25, ["?member apply", menu_in_lines, ["Enter"], "?Handle:", ["-l", "Renée"],
                               ["Enter"], "?move cursor", ["Right"], ["Enter"], "?(ansi)", ["Down"],
                               "?(ascii)", ["Enter"], "?How to reach you",
                               ["-l", "board Straße"], ["Enter"], "?Please send QUENDAL.TXT",
                               ["x"], "?Connection closed"])
        self.assertEqual(self.board.wait_exits(1), [0])
        self.assertEqual(self.file(), b"Ren\x82e wants to apply as:\r\n!Artist!\r\n"
                                      b"And he/she/it wants to paint in:\r\n(ascii)\r\n"
                                      b"he/she/it is reachable on:board Stra\xe1e\r\n")

    def test_a_small_window_is_told_the_size_it_needs(self):
        self.run_tmux(60, 20, ["?The questionnaire needs 80 x 24; this screen is 60 x 20.",
                               "?foreign host"])
        self.assertEqual(self.board.wait_exits(1), [11])
        self.assertFalse(os.path.exists(os.path.join(self.directory, "QUENDAL.TXT")))


if __name__ == "__main__":
    DOOR, SCREEN_DUMP = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    result = unittest.main(argv=[sys.argv[0]] + sys.argv[3:], exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # Cases that cannot run here are not a pass.
    sys.exit(77 if result.testsRun and len(result.skipped) == result.testsRun else 0)
