"""End-to-end tests of quendal-web: pages over real WebSockets on 127.0.0.1.

Run: /usr/bin/python3 web_e2e.py QUENDAL_WEB SCREEN_DUMP [unittest arguments]"""
import base64
import ctypes
import fcntl
import http.client
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import websocket

# Its modules are imported from the source tree, which a run leaves as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_client import Server, Page, Relay, ENTER, ESC, DOWN, UP, RIGHT  # noqa: E402

PROGRAM = SCREEN_DUMP = None
PTRACE_SEIZE, PTRACE_INTERRUPT, WALL = 0x4206, 0x4207, 0x40000000

MEMBER_RECORD = (b"Nomad wants to apply as:\r\n!Artist!\r\nAnd he/she/it wants to paint in:\r\n"
                 b"(ansi)\r\nhe/she/it is reachable on:board Night Owl\r\n")
DISTRO_RECORD = (b"he/she/it wants to apply as HQ\r\nBoardname: Night Owl\r\n"
                 b"Line x (analog): +49 30 1234\r\nLine x (isdn): \r\n"
                 b"TelNet/WWW/FTP login Available\r\nIP/HTTP: owl.example\r\n")


def member_steps(handle="Nomad", contact="board Night Owl"):
    return [ENTER, "?Handle:", handle, ENTER, "?move cursor", RIGHT, "?artist", ENTER, "?(ansi)",
            ENTER, "?How to reach you", contact, ENTER]


DISTRO_STEPS = [DOWN, "?distro apply", ENTER, "?(distro)", DOWN, "?(hq)", ENTER, "?Board Name:",
                "Night Owl", ENTER, "?Line x (analog)", "+49 30 1234", ENTER, "?Line x (isdn)", ENTER,
                "?Login?", "q", "y", "?IP/HTTP:", "owl.example", ENTER]


class WebTest(unittest.TestCase):
    options = ()
    wrapper = ()

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="quendal-web-")
        self.prepare()
        self.server = Server(PROGRAM, self.directory, *self.options, wrapper=self.wrapper)
        self.pages = []

    def prepare(self):
        """What the directory holds before the server starts."""

    def tearDown(self):
        for page in self.pages:
            try:
                page.ws.close()
            except Exception:
                pass
        self.server.stop()
        errors = self.server.stderr()
        shutil.rmtree(self.directory, ignore_errors=True)
        self.assertEqual(errors, "", "the server and its runs say nothing on standard error")

    def page(self, **arguments):
        page = Page(self.server, **arguments)
        self.pages.append(page)
        return page

    def open(self):
        page = self.page()
        self.assertTrue(page.wait_for("member apply"), page.screen())
        return page

    def finished(self, page, received=True):
        self.assertTrue(page.wait_for("Please send QUENDAL.TXT"), page.screen())
        self.assertTrue(page.wait_closed(), "the session's end closes the connection")
        self.assertEqual(page.ended.split()[0], "saved" if received else "none", page.ended)


class Menu(WebTest):
    def test_menu_cell_for_cell(self):
        dump = subprocess.run([SCREEN_DUMP], capture_output=True, check=True, text=True).stdout
        memory = [bytes.fromhex(line) for line in dump.split()]
        page = self.open()

        def unlike():
            """The first cell unlike the PC's, the glowing option left out."""
            return next(((column, row) for row in range(25) for column in range(80)
                         if not (row == 14 and 26 <= column <= 41)
                         and page.cells[row][column] != tuple(memory[row][column * 2:column * 2 + 2])),
                        None)
        page.wait_until(lambda: unlike() is None)
        for row in range(25):
            for column in range(80):
                expected = (memory[row][column * 2], memory[row][column * 2 + 1])
                if row == 14 and 26 <= column <= 41:
                    # The current option, in whichever colour of its glow.
                    self.assertEqual(page.cells[row][column][0], expected[0])
                    continue
                self.assertEqual(page.cells[row][column], expected, f"column {column}, row {row}")
        page.type(ESC)
        self.finished(page, received=False)
        self.assertEqual(self.server.file(), b"")

    def test_nothing_is_sent_while_nothing_changes(self):
        page = self.open()
        page.pump(0.5)
        frames = page.frames
        # The menu's glow changes the option's colours now and then; the rest
        # of the screen is never sent again.
        page.touched.clear()
        # The glow's frames alone: a round of five 60 ms steps shows four
        # frames (its last step repeats the next round's first). Counted over
        # two seconds of arrivals, one more may fall inside the window's edge
        # on a loaded machine; and some come, for the glow goes on.
        page.pump(2.0)
        self.assertLessEqual(page.frames - frames, int(2 * 4 / 0.3) + 1)
        self.assertGreaterEqual(page.frames - frames, 2)
        again = sorted(page.touched - {(14, column) for column in range(26, 42)})
        self.assertEqual(again[:5], [], f"{len(again)} cells sent again, unchanged")
        page.type(DOWN)
        self.assertTrue(page.wait_for("distro apply"))

    def test_the_server_relays_nothing(self):
        # The run sends its frames itself: while two pages take theirs and
        # type, the server is not woken at all (a relay wakes for each frame,
        # a few times over).
        pages = [self.open(), self.open()]
        before = wakeups(self.server.process.pid)
        frames = [page.frames for page in pages]
        for _ in range(5):
            for page in pages:
                page.type(DOWN)
            for page in pages:
                self.assertTrue(page.wait_for("distro apply"))
            for page in pages:
                page.type(UP)
            for page in pages:
                self.assertTrue(page.wait_for("member apply"))
        for page in pages:
            page.pump(0.5)
        self.assertGreater(min(page.frames - count for page, count in zip(pages, frames)), 4)
        self.assertLessEqual(wakeups(self.server.process.pid) - before, 2, "the server woke")


def wakeups(pid):
    """The times each of the process's threads has gone to sleep or been
    made to give way."""
    count = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as status:
            for line in status:
                if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                    count += int(line.split()[1])
    return count


class Applications(WebTest):
    # Ten at once from one address (the tests'): more than it may have by default.
    options = ("--per-address", "10")

    def test_member_application(self):
        page = self.open()
        page.steps(member_steps())
        self.finished(page)
        self.assertEqual(self.server.file(), MEMBER_RECORD)
        # The closing screen's last frame came before the end.
        self.assertIn("Please send QUENDAL.TXT", page.screen())
        self.assertRegex(self.server.log_lines(1)[0],
                         r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} 127\.0\.0\.1: "
                         r"record written \(5 lines\); exit 0$")

    def test_esc_partway_is_no_finished_application(self):
        page = self.open()
        page.steps([ENTER, "?Handle:", "Nomad", ENTER, "?move cursor", ESC])
        self.assertTrue(page.wait_closed(), page.screen())
        # The handle is in the file, the form is not whole: the page must not
        # say that the group received an application.
        self.assertEqual(page.ended, "partial 1")
        self.assertEqual(self.server.file(), b"Nomad wants to apply as:\r\n")

    def test_distro_application(self):
        page = self.open()
        page.steps(DISTRO_STEPS)
        self.finished(page)
        self.assertEqual(self.server.file(), DISTRO_RECORD)

    def test_keys_typed_ahead_all_arrive(self):
        page = self.open()
        # Every key at once: the server reads no faster than the buffer has
        # room, and none is lost.
        page.type(ENTER)
        self.assertTrue(page.wait_for("Handle:"))
        page.type("Nomad" + "x" * 40, *([(8, 14)] * 40), ENTER)
        page.steps(["?move cursor", RIGHT, "?artist", ENTER, "?(ansi)", ENTER, "?How to reach you",
                    "board Night Owl", ENTER])
        self.finished(page)
        self.assertEqual(self.server.file(), MEMBER_RECORD)

    def test_a_held_file_is_waited_for_with_a_line_under_the_screen(self):
        page = self.open()
        path = os.path.join(self.directory, "QUENDAL.TXT")
        with open(path, "ab") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            page.steps(member_steps())
            end = time.monotonic() + 10
            while not any(text.startswith("notice ") and len(text) > 7 for text in page.texts):
                self.assertLess(time.monotonic(), end, page.texts)
                page.pump(0.1)
            fcntl.flock(held, fcntl.LOCK_UN)
        self.finished(page)
        self.assertEqual(self.server.file(), MEMBER_RECORD)

    def sessions_at_once(self, count):
        pages = [self.open() for _ in range(count)]
        errors = []

        def apply(page, index):
            try:
                page.steps(member_steps(handle=f"Nomad{index:02}", contact=f"board {index:02}"))
                self.assertTrue(page.wait_for("Please send QUENDAL.TXT"))
            except Exception as error:  # noqa: BLE001
                errors.append(error)

        threads = [threading.Thread(target=apply, args=(page, index)) for index, page in enumerate(pages)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(errors, [])
        self.assertEqual(len(self.server.log_lines(count)), count)
        text = self.server.file()
        for index in range(count):
            record = MEMBER_RECORD.replace(b"Nomad", f"Nomad{index:02}".encode()).replace(
                b"board Night Owl", f"board {index:02}".encode())
            self.assertEqual(text.count(record), 1, index)
        self.assertEqual(len(text), sum(len(MEMBER_RECORD) + 2 - 7 for _ in range(count)))

    def test_two_sessions_at_once(self):
        self.sessions_at_once(2)

    def test_ten_sessions_at_once(self):
        self.sessions_at_once(10)


class Resume(WebTest):
    options = ("--resume", "3")

    def test_dropped_connection_resumed_without_a_key_lost_or_doubled(self):
        page = self.open()
        page.steps([ENTER, "?Handle:"])
        # Keys sent just before the drop, with no time to be acknowledged.
        page.type("Nom")
        page.drop()
        again = self.page(token=page.token)
        again.sequence = page.sequence
        # The server says which keys it passed on when it takes the page back.
        self.assertTrue(again.wait_until(lambda: again.token is not None), again.texts)
        self.assertEqual(again.token, page.token)
        # The server says which keys it passed on: the page sends the rest.
        for sequence in range(again.passed + 1, page.sequence + 1):
            again.key((ord("Nom"[sequence - 2]), 0), sequence)
        again.pump(0.2)
        self.assertTrue(again.wait_for("Handle:"), again.screen())
        again.steps(["ad", ENTER, "?move cursor", RIGHT, "?artist", ENTER, "?(ansi)", ENTER,
                     "?How to reach you", "board Night Owl", ENTER])
        self.finished(again)
        self.assertEqual(self.server.file(), MEMBER_RECORD)

    def test_resumed_page_gets_the_whole_screen(self):
        page = self.open()
        page.steps([ENTER, "?Handle:", "Nomad"])
        self.assertTrue(page.wait_for("Nomad"))
        page.drop()
        again = self.page(token=page.token)
        self.assertTrue(again.wait_for("Handle:"))
        self.assertTrue(again.wait_for("Nomad"))
        self.assertEqual(again.screen(), page.screen())

    def test_not_resumed_in_time_is_a_hang_up_with_the_answers_written(self):
        page = self.open()
        page.steps([ENTER, "?Handle:", "Nomad", ENTER, "?move cursor", RIGHT, "?artist", ENTER,
                    "?(ansi)", DOWN, "?(ascii)", ENTER, "?How to reach you", "half an ans"])
        page.pump(0.3)
        page.drop()
        lines = self.server.log_lines(1, timeout=10)
        self.assertEqual(len(lines), 1)
        self.assertTrue(lines[0].endswith("127.0.0.1: hang-up, 4 lines written; exit 129"), lines)
        self.assertEqual(self.server.file(), b"Nomad wants to apply as:\r\n!Artist!\r\n"
                                             b"And he/she/it wants to paint in:\r\n(ascii)\r\n")
        # Too late: the token is no good any more.
        late = self.page(token=page.token)
        self.assertTrue(late.wait_closed())
        self.assertEqual(late.texts, ["refused"])

    def test_wrong_tokens_are_refused(self):
        page = self.open()
        for token in ["0" * 32, "", page.token + "0"]:
            wrong = self.page(token=token)
            self.assertTrue(wrong.wait_closed())
            self.assertEqual(wrong.texts, ["refused"], token)
        page.type(DOWN)
        self.assertTrue(page.wait_for("distro apply"), "the first connection goes on")

    def test_a_second_connection_with_the_token_takes_the_session_over(self):
        # Once refused while the first was attached; now the newer wins (a
        # reload, a page back after a drop the server did not see), and the
        # first is closed as replaced, which its page does not fight.
        page = self.open()
        page.steps([ENTER, "?Handle:", "Nom"])
        page.pump(0.3)
        again = self.page(token=page.token)
        self.assertTrue(again.wait_until(lambda: again.token is not None), again.texts)
        self.assertEqual(again.texts[0], f"session {page.token} {page.passed} 3000 15")
        self.assertTrue(page.wait_closed())
        self.assertEqual(page.close_code, 4001)
        again.sequence = page.sequence
        self.assertTrue(again.wait_for("Nom"), again.screen())
        again.steps(["ad", ENTER, "?move cursor", RIGHT, "?artist", ENTER, "?(ansi)", ENTER,
                     "?How to reach you", "board Night Owl", ENTER])
        self.finished(again)
        self.assertEqual(self.server.file(), MEMBER_RECORD)


class SilentDrop(WebTest):
    def test_a_page_back_after_a_drop_nobody_saw_takes_its_session_over_at_once(self):
        relay = Relay(self.server)
        self.addCleanup(relay.close)
        page = self.page(port=relay.port)
        self.assertTrue(page.wait_for("member apply"))
        page.steps([ENTER, "?Handle:", "Nomad"])
        self.assertTrue(page.wait_for("Nomad"))
        page.pump(0.3)
        # The connection dies without a word (a Wi-Fi change, a NAT's time-out):
        # the server's side stays open, and the page comes back on a new one.
        relay.freeze()
        again = self.page(token=page.token)
        self.assertTrue(again.wait_until(lambda: again.token is not None, timeout=3), again.texts)
        self.assertEqual(again.token, page.token)
        self.assertTrue(again.wait_for("Nomad", timeout=3), again.screen())
        # The old connection was closed, saying it was replaced.
        end = time.monotonic() + 5
        while b"\x88" not in relay.server_sent and time.monotonic() < end:
            time.sleep(0.05)
        close = relay.server_sent[relay.server_sent.index(b"\x88"):]
        self.assertEqual(int.from_bytes(close[2:4], "big"), 4001, relay.server_sent)
        again.sequence = page.sequence
        again.steps([ENTER, "?move cursor", RIGHT, "?artist", ENTER, "?(ansi)", ENTER,
                     "?How to reach you", "board Night Owl", ENTER])
        self.finished(again)
        self.assertEqual(self.server.file(), MEMBER_RECORD)
        self.assertTrue(self.server.log_lines(1)[0].endswith("record written (5 lines); exit 0"))


class Limits(WebTest):
    options = ("--sessions", "2")

    def test_at_the_limit_the_page_is_served_a_reload_resumes_and_only_a_new_session_is_busy(self):
        first, second = self.open(), self.open()
        first.steps([ENTER, "?Handle:", "Nomad"])
        self.assertTrue(first.wait_for("Nomad"))
        third = self.page()
        self.assertTrue(third.wait_closed())
        self.assertEqual(third.texts, ["busy"])
        # The page itself is always served: a reload is the applicant's own session.
        connection = http.client.HTTPConnection(self.server.address, timeout=5)
        connection.request("GET", "/")
        response = connection.getresponse()
        self.assertEqual(response.status, 200)
        self.assertIn(b"<canvas", response.read())
        reloaded = self.page(token=first.token)
        self.assertTrue(reloaded.wait_for("Nomad"), reloaded.texts)
        self.assertEqual(reloaded.token, first.token)
        # A place comes free when a session ends.
        reloaded.sequence = first.sequence
        reloaded.steps([ENTER, "?move cursor", ESC])
        self.assertTrue(reloaded.wait_closed())
        self.server.log_lines(1)
        fourth = self.open()
        fourth.type(ESC)
        second.type(ESC)


class AddressLimit(WebTest):
    options = ("--sessions", "4", "--per-address", "2")

    def test_one_address_has_its_share_and_no_more(self):
        pages = [self.open(), self.open()]
        third = self.page()
        self.assertTrue(third.wait_closed())
        self.assertEqual(third.texts, ["busy"])
        # Another address still has room.
        other = self.page(source="127.0.0.2")
        self.assertTrue(other.wait_for("member apply"), other.texts)
        # A page back with its token is its own session, whatever its address has.
        back = self.page(token=pages[0].token)
        self.assertTrue(back.wait_for("member apply"), back.texts)
        back.type(ESC)
        self.assertTrue(back.wait_closed())
        # Its place comes free when the session ends.
        self.assertEqual(len(self.server.log_lines(1)), 1)
        fourth = self.open()
        fourth.type(ESC)


class Instance(WebTest):
    """One of several behind a proxy: its tokens name it, and when full it
    refuses a new session in HTTP, before the upgrade, for the proxy to try
    the next instance."""
    options = ("--sessions", "1", "--instance", "web-1")

    def upgrade(self, token=None):
        protocols = "quendal" + (f", token.{token}" if token else "")
        return raw_request(self.server.address, (
            f"GET /ws HTTP/1.1\r\nHost: {self.server.address}\r\n"
            f"Origin: http://{self.server.address}\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            f"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: {protocols}\r\n\r\n"
        ).encode())

    def test_full_it_answers_a_new_session_503_and_a_page_with_its_token_resumes(self):
        first = self.open()
        self.assertRegex(first.token, r"^web-1\.[0-9a-f]{32}$")
        first.steps([ENTER, "?Handle:", "Nomad"])
        self.assertTrue(first.wait_for("Nomad"))
        answer, ended = self.upgrade()
        head = answer.split(b"\r\n\r\n")[0].split(b"\r\n")
        self.assertEqual(head[0], b"HTTP/1.1 503 Service Unavailable", answer)
        self.assertIn(b"Retry-After: 5", head)
        self.assertEqual(ended, "closed")
        # A page coming back with its token is never refused so.
        first.drop()
        back = self.page(token=first.token)
        self.assertTrue(back.wait_for("Nomad"), back.texts)
        # A token without the name, or naming another instance, is unknown here.
        random_part = first.token.split(".", 1)[1]
        for token in [random_part, "web-2." + random_part, "web-10." + random_part]:
            wrong = self.page(token=token)
            self.assertTrue(wrong.wait_closed())
            self.assertEqual(wrong.texts, ["refused"], token)
        back.sequence = first.sequence
        back.steps([ENTER, "?move cursor", ESC])
        self.assertTrue(back.wait_closed())
        self.server.log_lines(1)
        # Its place free, the instance takes a new session again.
        self.open().type(ESC)


class PreSession(WebTest):
    def test_a_connection_that_asks_for_nothing_is_closed_within_seconds(self):
        line = socket.create_connection(("127.0.0.1", self.server.port))
        self.addCleanup(line.close)
        line.sendall(b"GET /ws HTTP/1.1\r\nHost: " + self.server.address.encode() + b"\r\n")
        started = time.monotonic()
        line.settimeout(10)
        self.assertEqual(line.recv(1), b"", "closed without a word")
        # A few seconds: as long as a slow line needs, no longer.
        self.assertGreater(time.monotonic() - started, 2)
        self.assertLess(time.monotonic() - started, 8)

    def test_a_websocket_that_is_not_our_pages_gets_no_session(self):
        # Once it was held open for ever, answering pings, waiting for a word.
        for protocols in [[], ["chat"], ["token." + "0" * 32]]:
            with self.assertRaises(websocket.WebSocketBadStatusException, msg=protocols) as raised:
                Page(self.server, protocols=protocols)
            self.assertEqual(raised.exception.status_code, 400)
        self.assertEqual(self.server.runs(), [])


class Unsaved(WebTest):
    # A disk that cannot take the record: the file may grow to 4 KiB, and
    # what it holds already leaves too little room.
    wrapper = ("prlimit", "--fsize=4096")
    held = MEMBER_RECORD * 33

    def prepare(self):
        with open(os.path.join(self.directory, "QUENDAL.TXT"), "wb") as file:
            file.write(self.held)

    def test_answers_the_file_cannot_take_go_to_the_log_and_the_applicant_is_told(self):
        page = self.open()
        page.steps(member_steps())
        self.assertTrue(page.wait_closed(), page.screen())
        self.assertEqual(page.ended, "unsaved 0")
        self.assertIn("last Runtime error 101 at CloseApplicationFile.", page.texts)
        # The applicant's own copy: the answers the file could not take, the
        # words to send them to the group and where.
        (copy,) = [base64.b64decode(text[5:]) for text in page.texts if text.startswith("copy ")]
        self.assertEqual(copy, MEMBER_RECORD + b"\r\nThese answers could not be saved. Please send this file"
                         b" to the group at one of the addresses below.\r\n\r\n"
                         b"     applications@quendal.example\r\n     Jane Doe @ 2:240/1000.1\r\n")
        self.assertIn("contacts applications@quendal.example\nJane Doe @ 2:240/1000.1", page.texts)
        self.assertEqual(self.server.file(), self.held)
        self.assertTrue(self.server.log_lines(1)[0].endswith(
            "127.0.0.1: Runtime error 101 at CloseApplicationFile.; answers not saved: "
            "Nomad wants to apply as:\\x0a!Artist!\\x0aAnd he/she/it wants to paint in:\\x0a(ansi)"
            "\\x0ahe/she/it is reachable on:board Night Owl; exit 101"), self.server.log_lines(1))


class IdleLimit(WebTest):
    options = ("--idle", "0.05")

    def test_idle_session_is_warned_then_ended_with_the_answers_written(self):
        page = self.open()
        page.steps([ENTER, "?Handle:", "Nomad", ENTER, "?move cursor"])
        self.assertTrue(page.wait_until(lambda: any(
            text.startswith("notice ") and "ends within a minute" in text for text in page.texts)),
            page.texts)
        self.assertTrue(page.wait_closed(timeout=10))
        self.assertEqual(page.ended, "timeout 1")
        self.assertEqual(self.server.file(), b"Nomad wants to apply as:\r\n")
        self.assertTrue(self.server.log_lines(1)[0].endswith("time-out, 1 line written; exit 142"))


class Stop(WebTest):
    def test_sigterm_ends_every_run_with_its_answers_then_the_server(self):
        pages = [self.open(), self.open()]
        pages[0].steps([ENTER, "?Handle:", "Nomad", ENTER, "?move cursor"])
        pages[0].pump(0.3)
        self.server.process.terminate()
        self.assertEqual(self.server.process.wait(10), 0)
        lines = self.server.log_lines(2)
        self.assertEqual(sorted(line.split(": ", 1)[1] for line in lines),
                         ["signal 15, 1 line written; exit 143", "signal 15; exit 143"])
        self.assertEqual(self.server.file(), b"Nomad wants to apply as:\r\n")
        for page in pages:
            self.assertTrue(page.wait_closed())
            self.assertIn(page.ended, ("stopped 0", "stopped 1"))

    def test_a_stopped_run_is_continued_and_ended(self):
        pages = [self.open(), self.open()]
        pages[0].steps([ENTER, "?Handle:", "Nomad", ENTER, "?move cursor"])
        pages[0].pump(0.3)
        for run, stop in zip(self.server.runs(), [signal.SIGSTOP, signal.SIGTTIN]):
            os.kill(run, stop)
        self.server.process.terminate()
        self.assertEqual(self.server.process.wait(10), 0)
        self.assertEqual(sorted(line.split(": ", 1)[1] for line in self.server.log_lines(2)),
                         ["signal 15, 1 line written; exit 143", "signal 15; exit 143"])
        self.assertEqual(self.server.file(), b"Nomad wants to apply as:\r\n")

    def test_a_run_that_does_not_end_is_killed_and_logged_so(self):
        pages = [self.open(), self.open()]
        stuck, other = self.server.runs()
        # Held by a tracer, the run stays stopped whatever it is sent but SIGKILL.
        libc = ctypes.CDLL(None, use_errno=True)
        libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
        if libc.ptrace(PTRACE_SEIZE, stuck, None, None) != 0:
            self.skipTest("this machine does not let a process trace another: "
                          + os.strerror(ctypes.get_errno()))
        libc.ptrace(PTRACE_INTERRUPT, stuck, None, None)
        os.waitpid(stuck, WALL)
        started = time.monotonic()
        self.server.process.terminate()
        # The tracer hears of the end first, and must take it for the server to.
        end = time.monotonic() + 10
        status = 0
        while time.monotonic() < end:
            pid, status = os.waitpid(stuck, os.WNOHANG | WALL)
            if pid and (os.WIFSIGNALED(status) or os.WIFEXITED(status)):
                break
            time.sleep(0.02)
        self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGKILL, status)
        self.assertEqual(self.server.process.wait(10), 0)
        self.assertGreater(time.monotonic() - started, 4)
        self.assertEqual(sorted(line.split(": ", 1)[1] for line in self.server.log_lines(2)),
                         ["killed: it did not end within 5 s of SIGTERM; exit 137",
                          "signal 15; exit 143"])
        for page in pages:
            self.assertTrue(page.wait_closed())


class Signals(WebTest):
    def test_sigalrm_sent_to_a_run_is_logged_as_the_signal_it_was(self):
        page = self.open()
        page.steps([ENTER, "?Handle:", "Nomad", ENTER, "?move cursor"])
        (run,) = self.server.runs()
        os.kill(run, signal.SIGALRM)
        self.assertTrue(page.wait_closed())
        self.assertEqual(page.ended, "stopped 1")
        self.assertTrue(self.server.log_lines(1)[0].endswith(
            "127.0.0.1: signal 14, 1 line written; exit 142"), self.server.log_lines(1))


class Safety(WebTest):
    def request(self, method, target, headers=None):
        connection = http.client.HTTPConnection(self.server.address, timeout=5)
        connection.request(method, target, headers=headers or {})
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()

    def test_only_the_page_and_the_websocket_are_answered(self):
        status, headers, body = self.request("GET", "/")
        self.assertEqual(status, 200)
        self.assertIn(b"<canvas", body)
        policy = headers["Content-Security-Policy"]
        self.assertIn("default-src 'none'", policy)
        self.assertIn("script-src 'sha256-", policy)
        self.assertNotIn("unsafe", policy)
        self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
        # HEAD: the same header, no body.
        status, head, body = self.request("HEAD", "/")
        self.assertEqual((status, head["Content-Length"], body),
                         (200, headers["Content-Length"], b""))
        for method, target, expected in [("GET", "/../QUENDAL.TXT", 404), ("GET", "/QUENDAL.TXT", 404),
                                         ("GET", "/index.html", 404), ("POST", "/", 405),
                                         ("PUT", "/", 405), ("GET", "/ws", 404)]:
            self.assertEqual(self.request(method, target)[0], expected, (method, target))

    def test_a_page_from_elsewhere_is_refused(self):
        for origin in ["http://evil.example", f"https://{self.server.address}.evil.example",
                       "null"]:
            with self.assertRaises(websocket.WebSocketBadStatusException, msg=origin) as raised:
                Page(self.server, origin=origin)
            self.assertEqual(raised.exception.status_code, 403)
        self.assertEqual(self.server.log_lines(0, timeout=0), [])

    def test_oversized_and_malformed_messages_end_the_connection(self):
        # Too long, too short, a number skipped, a number again ('x' keys,
        # which the menu ignores).
        for messages in [[b"\0" * 4096], [b"\0\0\0\1x"], [b"\0\0\0\2x\x2d"],
                         [b"\0\0\0\1x\x2d", b"\0\0\0\1x\x2d"]]:
            page = self.open()
            for message in messages:
                page.ws.send_binary(message)
            self.assertTrue(page.wait_closed(), messages)
        # Each run ends as a hang-up once no page comes back for it.

    def test_a_flood_is_read_no_faster_than_the_buffer_has_room(self):
        page = self.open()
        # A page that sends 'x' without end (the menu ignores it, a key at a
        # time between the option's glow steps): the server reads a key only
        # when the buffer has room for it, and the rest waits in the
        # connection, however much was sent.
        data = b"".join(b"\x82\x86\0\0\0\0" + (sequence + 1).to_bytes(4, "big") + b"x\x2d"
                        for sequence in range(1000000))  # masked with a key of zeros
        page.ws.sock.setblocking(False)
        sent = 0
        try:
            while sent < len(data):
                sent += page.ws.sock.send(data[sent:sent + 65536])
        except BlockingIOError:
            pass
        page.ws.sock.setblocking(True)
        self.assertGreater(sent // 12, 10000, "a flood of keys was sent")
        page.pump(1.0)
        self.assertLess(page.passed, 1000, "keys read past the buffer's room")
        other = self.open()
        other.type(ESC)
        self.assertTrue(other.wait_closed(), "the server goes on serving others")


def raw_request(address, data, timeout=5, slow_reader=False):
    """Sends data as it is and reads until the server closes: (everything
    read, how it ended: "closed" or the error that ended it). A slow reader
    has little room to receive into and starts reading late, so that the
    answer waits in the server's side of the connection for a while."""
    host, port = address.rsplit(":", 1)
    with socket.socket() as connection:
        connection.settimeout(timeout)
        if slow_reader:
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        connection.connect((host, int(port)))
        try:
            connection.sendall(data)
        except OSError:
            pass  # the server answered and closed before taking it all
        if slow_reader:
            time.sleep(0.3)
        received = b""
        try:
            while chunk := connection.recv(65536):
                received += chunk
        except (OSError, socket.timeout) as error:
            return received, type(error).__name__
        return received, "closed"


class BadRequests(WebTest):
    def test_each_gets_a_status_line_then_the_connection_closes(self):
        host = f"Host: {self.server.address}\r\n".encode()
        cases = [
            ("a POST with a body", b"POST / HTTP/1.1\r\n" + host + b"Content-Length: 5\r\n\r\nhello",
             405),
            ("an 8 KiB header", b"GET / HTTP/1.1\r\n" + host + b"X-Big: " + b"a" * 8192 + b"\r\n\r\n",
             431),
            ("a 9,000-byte URL", b"GET /?" + b"a" * 9000 + b" HTTP/1.1\r\n" + host + b"\r\n", 414),
            ("Content-Length with Transfer-Encoding",
             b"POST / HTTP/1.1\r\n" + host + b"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n"
             b"\r\nhello", 400),
            ("two Content-Lengths",
             b"GET / HTTP/1.1\r\n" + host + b"Content-Length: 0\r\nContent-Length: 5\r\n\r\nhello",
             400),
            ("a NUL in the target", b"GET /\0 HTTP/1.1\r\n" + host + b"\r\n", 400),
            # Its client waits for an answer with nothing more to send.
            ("HTTP/0.9", b"GET /\r\n", 400),
            ("HTTP/2.0", b"GET / HTTP/2.0\r\n" + host + b"\r\n", 505),
            ("a GET with a body", b"GET / HTTP/1.1\r\n" + host + b"Content-Length: 3\r\n\r\nabc",
             413),
            ("a body larger than the read", b"POST / HTTP/1.1\r\n" + host
             + b"Content-Length: 40000\r\n\r\n" + b"x" * 40000, 405),
            ("the page", b"GET / HTTP/1.1\r\n" + host + b"\r\n", 200),
            # One request a connection: the second is never read, and the
            # page must not be cut off by closing with it unread (the
            # kernel resets such a connection, dropping what it had yet to send).
            ("the page, then a second request at once", b"GET / HTTP/1.1\r\n" + host + b"\r\n"
             + b"GET / HTTP/1.1\r\n" + host + b"X-Pad: " + b"a" * 30000 + b"\r\n\r\n", 200),
        ]
        for what, data, status in cases:
            with self.subTest(what):
                received, ended = raw_request(self.server.address, data,
                                              slow_reader=status == 200)
                self.assertEqual(ended, "closed", received[:200])
                head, _, body = received.partition(b"\r\n\r\n")
                lines = head.split(b"\r\n")
                self.assertRegex(lines[0], rb"^HTTP/1\.1 %d [A-Z]" % status)
                self.assertIn(b"Connection: close", lines)
                self.assertIn(b"Content-Length: %d" % len(body), lines)
        self.assertEqual(self.server.log_lines(0, timeout=0), [])


class HostNames(WebTest):
    def test_dns_rebinding_is_refused(self):
        # The attacker's page, under a name of theirs that leads to
        # 127.0.0.1: its Origin is its Host.
        with self.assertRaises(websocket.WebSocketBadStatusException) as raised:
            Page(self.server, host="evil.example", origin="http://evil.example")
        self.assertEqual(raised.exception.status_code, 421)
        received, _ = raw_request(self.server.address,
                                  b"GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n")
        self.assertTrue(received.startswith(b"HTTP/1.1 421 "), received[:100])
        self.assertEqual(self.server.log_lines(0, timeout=0), [])

    def test_the_loopback_names_and_the_listed_ones_are_answered(self):
        directory = tempfile.mkdtemp(prefix="quendal-web-")
        self.addCleanup(shutil.rmtree, directory, True)
        server = Server(PROGRAM, directory, "--host", "board.example")
        self.addCleanup(server.stop)
        # The public name a proxy in front passes, and the loopback ones.
        for host, origin in [("board.example", "https://board.example"),
                             (f"localhost:{server.port}", f"http://localhost:{server.port}"),
                             (f"127.0.0.1:{server.port}", f"http://127.0.0.1:{server.port}")]:
            with self.subTest(host):
                page = Page(server, host=host, origin=origin)
                self.pages.append(page)
                self.assertTrue(page.wait_for("member apply"), page.screen())
                page.type(ESC)
                self.assertTrue(page.wait_closed())
        # The listed name from another page is still another page.
        with self.assertRaises(websocket.WebSocketBadStatusException) as raised:
            Page(server, host="board.example", origin="https://evil.example")
        self.assertEqual(raised.exception.status_code, 403)
        self.assertEqual(server.stderr(), "")


class Proxy(WebTest):
    options = ("--proxy", "127.0.0.1")

    def session_address(self, server):
        page = Page(server, header=["X-Forwarded-For: 1.2.3.4, 198.51.100.9"])
        self.pages.append(page)
        self.assertTrue(page.wait_for("member apply"), page.screen())
        page.type(ESC)
        self.assertTrue(page.wait_closed())
        line = server.log_lines(1)[-1]
        return line.split(" ")[1]

    def test_a_listed_proxy_names_the_applicant_and_nobody_else_does(self):
        # The entry the proxy added, not what the client said before it.
        self.assertEqual(self.session_address(self.server), "198.51.100.9:")
        directory = tempfile.mkdtemp(prefix="quendal-web-")
        self.addCleanup(shutil.rmtree, directory, True)
        unlisted = Server(PROGRAM, directory)
        self.addCleanup(unlisted.stop)
        self.assertEqual(self.session_address(unlisted), "127.0.0.1:")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Descriptors(WebTest):
    LIMIT = 64

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="quendal-web-")
        self.server = Server(PROGRAM, self.directory, wrapper=["prlimit", f"--nofile={self.LIMIT}"])
        self.pages = []

    def test_a_full_descriptor_table_pauses_accepting_and_the_sessions_go_on(self):
        # A connection closed before its request, while there is room: under
        # UndefinedBehaviorSanitizer the first virtual call on each type is
        # checked by probing memory through a pipe, which a full descriptor
        # table refuses and the sanitizer reports as a bad object. The
        # server has one thread, and the page takes it several round trips:
        # the close has been read by the time the page shows.
        socket.create_connection(("127.0.0.1", self.server.port)).close()
        page = self.open()
        idle = [socket.create_connection(("127.0.0.1", self.server.port)) for _ in range(80)]
        try:
            def waiting():
                return [line for line in self.server.log_lines(0, timeout=0)
                        if "new connections wait" in line]
            end = time.monotonic() + 10
            while not waiting() and time.monotonic() < end:
                time.sleep(0.05)
            self.assertEqual(len(waiting()), 1, self.server.log_lines(0, timeout=0))
            self.assertTrue(waiting()[0].endswith(
                " quendal-web: new connections wait: too many open files (trying again every 200 ms)"))
            # Not a spin: a loop that tries again at once takes a whole core.
            before, start = cpu_seconds(self.server.process.pid), time.monotonic()
            page.type(DOWN)
            self.assertTrue(page.wait_for("distro apply"), "the session goes on")
            time.sleep(max(0.0, 1.0 - (time.monotonic() - start)))
            used = (cpu_seconds(self.server.process.pid) - before) / (time.monotonic() - start)
            self.assertLess(used, 0.5, "of a core, accepting")
            self.assertEqual(len(waiting()), 1, "said once")
        finally:
            for connection in idle:
                connection.close()
        # Room again: a new page is served, and the log says so.
        other = self.open()
        other.type(ESC)
        self.assertTrue(other.wait_closed())
        self.assertTrue(any(line.endswith(" quendal-web: new connections taken again, after "
                                          + line.rsplit("after ", 1)[-1])
                            for line in self.server.log_lines(2)), self.server.log_lines(0))
        page.type(ESC)
        self.assertTrue(page.wait_closed())


class TheFile(WebTest):
    """Who may read what the server makes, and QUENDAL.TXT a named pipe."""

    def test_the_records_and_the_log_are_made_for_owner_and_group(self):
        for umask, mode in [(0o022, 0o640), (0o002, 0o640), (0o077, 0o600)]:
            with self.subTest(umask=oct(umask)):
                directory = tempfile.mkdtemp(prefix="quendal-web-")
                self.addCleanup(shutil.rmtree, directory, True)
                server = Server(PROGRAM, directory, umask=umask)
                self.addCleanup(server.stop)
                page = Page(server)
                self.pages.append(page)
                self.assertTrue(page.wait_for("member apply"), page.screen())
                page.type(ESC)
                self.finished(page, received=False)
                server.log_lines(1)
                for path in [os.path.join(directory, "QUENDAL.TXT"), server.log]:
                    self.assertEqual(oct(os.stat(path).st_mode & 0o777), oct(mode), path)
                self.assertEqual(server.stderr(), "")

    def test_a_named_pipe_nobody_reads_ends_the_session_before_the_menu(self):
        os.mkfifo(os.path.join(self.directory, "QUENDAL.TXT"))
        page = self.page()
        self.assertTrue(page.wait_closed(), page.screen())
        self.assertNotIn("member apply", page.screen())
        self.assertEqual(page.ended, "error 0")
        self.assertIn("last Runtime error 152 at OpenApplicationFile.", page.texts)
        self.assertTrue(self.server.log_lines(1)[0].endswith(
            ": Runtime error 152 at OpenApplicationFile.; exit 152"), self.server.log_lines(1))

    def test_a_named_pipes_reader_gets_the_record_whole(self):
        path = os.path.join(self.directory, "QUENDAL.TXT")
        os.mkfifo(path)
        # Opened not to wait, the test is the pipe's reader from the start.
        reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        page = self.open()
        page.steps(member_steps())
        self.finished(page)
        self.assertEqual(os.read(reader, 4096), MEMBER_RECORD)
        self.assertEqual(os.read(reader, 1), b"", "the run's close ends what the reader gets")
        self.assertTrue(self.server.log_lines(1)[0].endswith("record written (5 lines); exit 0"))


class CommandLine(unittest.TestCase):
    def test_help_version_and_refused_options(self):
        directory = tempfile.mkdtemp(prefix="quendal-web-")
        self.addCleanup(shutil.rmtree, directory, True)
        usage = b"usage: quendal-web [--listen ADDRESS:PORT] [--dir DIRECTORY]"
        for arguments, code, stdout, stderr in [
                (["--help"], 0, usage, b""),
                (["--sessions", "2", "--version", "--bad"], 0, b"quendal-web 1.0.0\n", b""),
                # An option's value is its own, whatever it looks like.
                (["--dir", "--help"], 1, b"",
                 b"quendal-web: --dir --help: No such file or directory\n"),
                # What a terminal would act on is shown, not sent to it.
                (["--idle", b"\x9b2J\\"], 1, b"",
                 b'quendal-web: --idle takes minutes from 0.05 to 1440, not "\\x9b2J\\x5c"\n'),
                (["--listen", "--version"], 1, b"",
                 b'quendal-web: --listen takes an address and a port, as 127.0.0.1:8080, '
                 b'not "--version"\n'),
                # The Host's port is whatever the proxy was asked on.
                (["--host", "board.example", "--host", "board.example:443"], 1, b"",
                 b'quendal-web: --host takes a host name without a port, as board.example, '
                 b'not "board.example:443"\n'),
                (["--proxy", "127.0.0.1", "--proxy", "localhost"], 1, b"",
                 b'quendal-web: --proxy takes an IP address, as 127.0.0.1, not "localhost"\n'),
                # A '.' would end the name early inside the token.
                (["--instance", "web.1"], 1, b"",
                 b"quendal-web: --instance takes 1 to 32 letters, digits and '-', as web-1, "
                 b'not "web.1"\n')]:
            with self.subTest(arguments):
                run = subprocess.run([PROGRAM, *arguments], cwd=directory, capture_output=True,
                                     stdin=subprocess.DEVNULL, timeout=10)
                self.assertEqual((run.returncode, run.stderr), (code, stderr))
                self.assertTrue(run.stdout.startswith(stdout) and (stdout or not run.stdout),
                                run.stdout)


if __name__ == "__main__":
    PROGRAM, SCREEN_DUMP = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
