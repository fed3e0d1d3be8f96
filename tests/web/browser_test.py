"""quendal-web in a real browser: Debian's chromium, headless, driven over the
DevTools protocol. The page's pixels are read back into cells with the
page's own glyphs, so that the test waits for text as an applicant reads it,
and checks the colours and shapes dot for dot.

Run: /usr/bin/python3 browser_test.py QUENDAL_WEB SCREEN_DUMP SHOTS_DIR [unittest arguments]"""
import base64
import gzip
import http.server
import io
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

import websocket
from PIL import Image

# Its modules are imported from the source tree, which a run leaves as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_client import Server, Page  # noqa: E402

PROGRAM = SCREEN_DUMP = SHOTS = None
# Debian's chromium, or the one QUENDAL_CHROMIUM names.
CHROMIUM = os.environ.get("QUENDAL_CHROMIUM") or shutil.which("chromium")
PALETTE = [(0, 0, 0), (0, 0, 0xAA), (0, 0xAA, 0), (0, 0xAA, 0xAA), (0xAA, 0, 0), (0xAA, 0, 0xAA),
           (0xAA, 0x55, 0), (0xAA, 0xAA, 0xAA), (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF),
           (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF), (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF),
           (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]
MEMBER_RECORD = (b"Nomad wants to apply as:\r\n!Artist!\r\nAnd he/she/it wants to paint in:\r\n"
                 b"(ansi)\r\nhe/she/it is reachable on:board Night Owl\r\n")
DISTRO_RECORD = (b"he/she/it wants to apply as HQ\r\nBoardname: Night Owl\r\n"
                 b"Line x (analog): +49 30 1234\r\nLine x (isdn): \r\n"
                 b"TelNet/WWW/FTP login Available\r\nIP/HTTP: owl.example\r\n")
ALT, CTRL, META, SHIFT = 1, 2, 4, 8
DOWN = (0, 80)
# Virtual key codes for the keys that have no text.
VK = {"5": 53, "ArrowUp": 38, "ArrowDown": 40, "ArrowLeft": 37, "ArrowRight": 39, "Enter": 13, "Escape": 27,
      "Backspace": 8, "F6": 117, "Pause": 19, "2": 50, "8": 56, "Insert": 45}


DESKTOP = {"width": 800, "height": 500, "deviceScaleFactor": 1, "mobile": False}
PORTRAIT = {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True,
            "screenOrientation": {"type": "portraitPrimary", "angle": 0}}
LANDSCAPE = {"width": 844, "height": 390, "deviceScaleFactor": 3, "mobile": True,
             "screenOrientation": {"type": "landscapePrimary", "angle": 90}}


class Browser:
    def __init__(self, directory, url, metrics=DESKTOP, touch=False):
        self.profile = os.path.join(directory, "profile")
        self.process = subprocess.Popen(
            [CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--remote-debugging-port=0", f"--user-data-dir={self.profile}", "--window-size=800,500",
             "about:blank"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        end = time.monotonic() + 20
        def port_line():
            if not os.path.exists(port_file):
                return ""
            with open(port_file) as file:
                return file.read().strip()

        while not port_line():
            if time.monotonic() > end or self.process.poll() is not None:
                raise RuntimeError("chromium did not start")
            time.sleep(0.1)
        port = int(port_line().split()[0])
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list") as answer:
            targets = json.load(answer)
        page = next(target for target in targets if target["type"] == "page")
        self.ws = websocket.create_connection(page["webSocketDebuggerUrl"], suppress_origin=True,
                                              timeout=20)
        self.next_id = 0
        self.events = []
        self.resize(metrics)
        if touch:
            self.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        # The page's sockets, kept where the test can see whether they are closed:
        # a socket's readyState turns CLOSED in the same task as its close event.
        self.call("Page.enable")
        self.call("Page.addScriptToEvaluateOnNewDocument", source="""
            const NativeSocket = WebSocket;
            window.testSockets = [];
            window.WebSocket = function (...options) {
              const socket = new NativeSocket(...options);
              window.testSockets.push(socket);
              return socket;
            };
            window.WebSocket.prototype = NativeSocket.prototype;""")
        self.call("Page.navigate", url=url)
        end = time.monotonic() + 20
        while self.evaluate("location.href + ' ' + document.readyState") != url + " complete":
            if time.monotonic() > end:
                raise RuntimeError(f"chromium did not open {url}")
            time.sleep(0.05)

    def send(self, method, **params):
        """A command whose answer is not waited for (one a dialog holds up)."""
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        return self.next_id

    def call(self, method, **params):
        sent = self.send(method, **params)
        while True:
            message = self.receive()
            if message.get("id") == sent:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def receive(self):
        message = json.loads(self.ws.recv())
        if "method" in message:
            self.events.append(message)
        return message

    def event(self, method, timeout=10):
        """The first event of that name not yet taken, waited for."""
        end = time.monotonic() + timeout
        while True:
            for event in self.events:
                if event["method"] == method:
                    self.events.remove(event)
                    return event["params"]
            if time.monotonic() > end:
                return None
            self.ws.settimeout(max(end - time.monotonic(), 0.01))
            try:
                self.receive()
            except websocket.WebSocketTimeoutException:
                pass
            finally:
                self.ws.settimeout(20)

    def evaluate(self, expression, **options):
        return self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                         **options)["result"].get("value")

    def resize(self, metrics):
        self.metrics = metrics
        self.call("Emulation.setDeviceMetricsOverride", **metrics)

    def box(self, selector="#screen"):
        """An element's left, top, width and height in CSS pixels."""
        return self.evaluate(f"(() => {{ const r = document.querySelector('{selector}').getBoundingClientRect();"
                             " return [r.left, r.top, r.width, r.height]; })()")

    def tap(self, x, y):
        self.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        self.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def tap_button(self, name):
        """A tap on the key bar's button of that accessible name."""
        left, top, width, height = self.box(f'button[aria-label="{name}"]')
        self.tap(left + width / 2, top + height / 2)

    def key(self, key, code, modifiers=0, text=None, keypad=False):
        params = {"key": key, "code": code, "modifiers": modifiers, "isKeypad": keypad,
                  "windowsVirtualKeyCode": VK.get(key, ord(key.upper()) if len(key) == 1 else 0)}
        if text:
            params["text"] = text
        self.call("Input.dispatchKeyEvent", type="keyDown", **params)
        self.call("Input.dispatchKeyEvent", type="keyUp", **params)

    def type(self, text):
        for character in text:
            code = ("Key" + character.upper() if character.isalpha() else
                    "Digit" + character if character.isdigit() else "Space" if character == " " else "")
            self.key(character, code, SHIFT if character.isupper() else 0, text=character)

    def screenshot(self):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        return Image.open(io.BytesIO(base64.b64decode(data))).convert("RGB")

    def close(self):
        try:
            self.ws.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class PageTest(unittest.TestCase):
    """A server and a browser with its page, and the page's screen read back."""
    metrics, touch = DESKTOP, False
    options, wrapper = (), ()

    def prepare(self):
        """What the directory holds before the server starts."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="quendal-browser-")
        self.prepare()
        self.server = Server(PROGRAM, self.directory, *self.options, wrapper=self.wrapper)
        with urllib.request.urlopen(f"http://{self.server.address}/") as answer:
            page = answer.read().decode()
        self.glyphs = base64.b64decode(re.search(r"atob\('([^']+)'\)", page).group(1))
        self.shapes = {}
        for character in range(255, -1, -1):  # the lowest byte wins a shape
            self.shapes[self.shape(character)] = character
        self.browser = Browser(self.directory, f"http://{self.server.address}/", self.metrics, self.touch)

    def tearDown(self):
        self.browser.close()
        self.server.stop()
        shutil.rmtree(self.directory, ignore_errors=True)

    def shape(self, character):
        """The 16 rows of 9 dots the VGA shows for a character."""
        rows = []
        for line in range(16):
            bits = self.glyphs[character * 16 + line] << 1
            if 0xC0 <= character <= 0xDF:
                bits |= bits >> 1 & 1
            rows.append(bits)
        return tuple(rows)

    def origin(self):
        box = self.browser.box()
        self.assertEqual(box[2:], [720, 400], "one pixel a dot in an 800 x 500 window")
        return int(box[0]), int(box[1])

    def cells(self, shot):
        """The characters the picture shows: 25 rows of 80, at whole device
        pixels a dot."""
        ratio = self.browser.metrics["deviceScaleFactor"]
        left, top, width, height = (round(length * ratio) for length in self.browser.box())
        dot = width // 720
        self.assertEqual((width, height), (720 * dot, 400 * dot), "whole device pixels a dot")
        pixels = shot.load()
        rows = []
        for row in range(25):
            text = ""
            for column in range(80):
                block = [[pixels[left + (column * 9 + x) * dot, top + (row * 16 + y) * dot] for x in range(9)]
                         for y in range(16)]
                colours = {colour for line in block for colour in line}
                character = 32
                for foreground in colours:
                    shape = tuple(sum(1 << (8 - x) for x in range(9) if line[x] == foreground)
                                  for line in block)
                    if shape in self.shapes and len(colours) > 1:
                        character = self.shapes[shape]
                        break
                text += bytes([character]).decode("cp437")
            rows.append(text)
        return rows

    def wait_for(self, text, timeout=10):
        end = time.monotonic() + timeout
        while True:
            shot = self.browser.screenshot()
            screen = "\n".join(self.cells(shot))
            if text in screen:
                return shot
            if time.monotonic() > end:
                self.save(shot, "failed-" + self.id().split(".")[-1])
                self.fail(f"waiting for {text!r}:\n{screen}")
            time.sleep(0.1)

    def save(self, shot, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            shot.save(os.path.join(SHOTS, name + ".png"))

    def wrong_dots(self, shot):
        """The dots of the picture that differ from the PC's screen memory,
        the current option's glow left out, at whole device pixels a dot:
        each dot's every device pixel is compared."""
        dump = subprocess.run([SCREEN_DUMP], capture_output=True, check=True, text=True).stdout
        memory = [bytes.fromhex(line) for line in dump.split()]
        ratio = self.browser.metrics["deviceScaleFactor"]
        left, top, width, _ = (round(length * ratio) for length in self.browser.box())
        dot = width // 720
        pixels = shot.load()
        wrong = []
        for row in range(25):
            for column in range(80):
                if row == 14 and 26 <= column <= 41:
                    continue  # the current option glows
                character, attribute = memory[row][column * 2], memory[row][column * 2 + 1]
                shape = self.shape(character)
                for y in range(16 * dot):
                    for x in range(9 * dot):
                        on = shape[y // dot] >> (8 - x // dot) & 1
                        expected = PALETTE[attribute & 15] if on else PALETTE[attribute >> 4 & 7]
                        got = pixels[left + column * 9 * dot + x, top + row * 16 * dot + y]
                        if got != expected:
                            wrong.append((column + 1, row + 1, x, y, got, expected))
        return wrong

    def status(self):
        return self.browser.evaluate("document.getElementById('status').textContent")

    def text(self):
        """The screen's text layer, row under row."""
        return self.browser.evaluate("[...document.querySelectorAll('#mirror div')]"
                                     ".map((row) => row.textContent).join('\\n')")

    def text_shows(self, text, timeout=10):
        self.until(lambda: text in self.text(), f"waiting for {text!r} in the text layer", timeout)

    def copy(self):
        """The file the page offers, as the browser downloads it: its name and bytes."""
        self.until(lambda: self.browser.evaluate("!document.getElementById('copy').hidden"), "no file offered")
        downloads = os.path.join(self.directory, "downloads")
        self.browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        self.browser.evaluate("document.getElementById('copy').click()")
        # Downloaded whole once the browser has named it (a part file is named otherwise).
        self.until(lambda: os.path.isdir(downloads) and any(not name.endswith(".crdownload")
                                                            for name in os.listdir(downloads)),
                   "nothing was downloaded")
        (name,) = os.listdir(downloads)
        with open(os.path.join(downloads, name), "rb") as file:
            return name, file.read()

    def until(self, condition, what, timeout=10):
        end = time.monotonic() + timeout
        while not self.holds(condition):
            self.assertLess(time.monotonic(), end, what)
            time.sleep(0.05)

    @staticmethod
    def holds(condition):
        """A condition read from the page; not yet while a reload or navigation
        swaps the page under it."""
        try:
            return condition()
        except RuntimeError as error:
            if any(text in str(error) for text in ("navigated or closed", "context was destroyed",
                                                    "Cannot find context")):
                return False
            raise


class DesktopTest(PageTest):
    def test_the_menu_dot_for_dot_in_the_vga_colours(self):
        shot = self.wait_for("member apply")
        self.save(shot, "menu")
        left, top = self.origin()
        wrong = self.wrong_dots(shot)
        self.assertEqual(wrong[:5], [], f"{len(wrong)} dots differ")
        colours = set(shot.crop((left, top + 16, left + 720, top + 8 * 16)).getdata())
        self.assertIn((0, 0xAA, 0xAA), colours, "#00AAAA behind the logo")
        legend = set(shot.crop((left, top + 14 * 16, left + 25 * 9, top + 16 * 16)).getdata())
        self.assertIn((0x55, 0x55, 0x55), legend)
        self.assertIn((0xAA, 0xAA, 0xAA), legend)

    def test_a_page_whose_session_went_on_elsewhere_leaves_it_there(self):
        browser = self.browser
        self.wait_for("member apply")
        token = browser.evaluate("sessionStorage.getItem('quendal-session')")
        self.assertRegex(token or "", "^[0-9a-f]{32}$")
        # The token rides in the WebSocket's protocol, never in its address.
        self.assertEqual(browser.evaluate("testSockets.map((socket) => socket.url.includes("
                                          f"'{token}') + ' ' + socket.protocol).join()"),
                         "false quendal")
        # The same session opened elsewhere (a second tab, another browser
        # with the token): this page's connection is closed as replaced, and
        # it does not take the session back.
        elsewhere = Page(self.server, token=token)
        self.addCleanup(elsewhere.ws.close)
        self.assertTrue(elsewhere.wait_for("member apply"))
        end = time.monotonic() + 10
        while browser.evaluate("document.getElementById('status').textContent") != \
                "This session went on in another tab or window: go on there. Nothing more happens in this one.":
            self.assertLess(time.monotonic(), end, "the page was not told its session went on elsewhere")
            time.sleep(0.1)
        time.sleep(1.5)  # longer than the page's first wait before it reconnects
        self.assertEqual(browser.evaluate("testSockets.length"), 1, "the page tried to take it back")
        elsewhere.type(DOWN)
        self.assertTrue(elsewhere.wait_for("distro apply"), "the session goes on elsewhere")

    def test_pc_keys_and_a_whole_application_through_the_browser(self):
        browser = self.browser
        self.wait_for("member apply")
        # The chooser moves with the arrows and with the keypad in both NumLock states.
        browser.key("ArrowDown", "ArrowDown")
        self.wait_for("distro apply")
        browser.key("8", "Numpad8", text="8", keypad=True)
        self.wait_for("member apply")
        browser.key("ArrowDown", "Numpad2", keypad=True)
        self.wait_for("distro apply")
        browser.key("ArrowUp", "ArrowUp")
        self.wait_for("member apply")
        browser.key("2", "Numpad2", text="2", keypad=True)
        self.wait_for("distro apply")
        browser.key("ArrowUp", "Numpad8", keypad=True)
        self.wait_for("member apply")
        browser.key("Enter", "NumpadEnter", keypad=True)
        self.wait_for("Handle:")
        # Alt+2 and Shift+F6 are extended keys, which the line ignores; Escape
        # clears what was typed.
        browser.key("2", "Digit2", ALT)
        browser.key("F6", "F6", SHIFT)
        browser.type("xyz")
        # With NumLock on the keypad types its digits.
        browser.key("5", "Numpad5", text="5", keypad=True)
        self.wait_for("xyz5")
        browser.key("Escape", "Escape")
        browser.type("Nom")
        self.wait_for("Nom")
        # A reload keeps the tab's session: the page comes back with its token,
        # gets the whole screen, and its new keys go on from the server's count.
        browser.evaluate("window.oldPage = true")
        # With the run under way the page asks first.
        browser.send("Page.reload")
        dialog = browser.event("Page.javascriptDialogOpening")
        self.assertEqual((dialog or {}).get("type"), "beforeunload", "no leave-page prompt")
        browser.call("Page.handleJavaScriptDialog", accept=True)
        self.until(lambda: browser.evaluate("!window.oldPage && document.readyState === 'complete' && "
                                            "document.getElementById('status').textContent === ''") is True,
                   "the reloaded page did not come back to its session")
        self.wait_for("Handle:")
        self.wait_for("Nom")
        browser.type("ad")
        browser.key("Enter", "Enter")
        self.wait_for("move cursor")
        browser.key("ArrowRight", "ArrowRight")
        self.wait_for("artist")
        browser.key("Enter", "Enter")
        self.wait_for("(ansi)")
        browser.key("Enter", "Enter")
        self.wait_for("How to reach you")
        browser.type("board Night Owl")
        browser.key("Enter", "Enter")
        self.wait_for("Please send QUENDAL.TXT")
        end = time.monotonic() + 10
        while "received" not in (browser.evaluate("document.getElementById('status').textContent") or ""):
            self.assertLess(time.monotonic(), end, "no line under the screen")
            time.sleep(0.1)
        self.assertEqual(self.server.file(), MEMBER_RECORD)
        self.assertTrue(self.server.log_lines(1)[0].endswith("record written (5 lines); exit 0"))
        # The closing screen stays readable after the end: once the server has
        # closed the page's socket, and the page has handled that.
        end = time.monotonic() + 10
        while browser.evaluate("testSockets.length > 0 && testSockets.every((socket) => socket.readyState === 3)") is not True:
            self.assertLess(time.monotonic(), end, "the server kept the socket open after the end")
            time.sleep(0.1)
        shot = self.wait_for("Please send QUENDAL.TXT", timeout=0)
        self.save(shot, "closing")
        self.assertEqual(browser.evaluate("document.getElementById('status').textContent"),
                         "The group has received your application. The file offered below, QUENDAL.TXT, is"
                         " your own copy of it: there is nothing more to send.")


LAYER = "The application's PC screen, as text"


def layer_rows(browser):
    """What a screen reader gets of the screen's text layer: the rows under
    its region in the accessibility tree, each as its text and whether its
    element is the current one (aria-current, which the protocol's tree does
    not carry: asked of the row's own node). Nothing else on the page counts
    (the title, the spoken log)."""
    nodes = browser.call("Accessibility.getFullAXTree")["nodes"]
    by_id = {node["nodeId"]: node for node in nodes}

    def seen(node_id):
        node = by_id.get(node_id)
        return node if node and not node.get("ignored") else None

    def text(node):
        if node.get("role", {}).get("value") == "StaticText":
            return node.get("name", {}).get("value", "")
        return "".join(text(child) for child in map(seen, node.get("childIds", [])) if child)

    rows = []
    for region in nodes:
        if (region.get("ignored") or region.get("role", {}).get("value") != "region"
                or region.get("name", {}).get("value") != LAYER):
            continue
        for row in map(seen, region.get("childIds", [])):
            if not row:
                continue
            attributes = browser.call("DOM.describeNode", backendNodeId=row["backendDOMNodeId"])["node"]
            attributes = attributes.get("attributes", [])
            current = dict(zip(attributes[::2], attributes[1::2])).get("aria-current") == "true"
            rows.append((text(row), current))
    return rows


class Listener(PageTest):
    """What an applicant with a screen reader hears: the live region's
    sentences, waited for in order."""

    def spoken(self):
        return self.browser.evaluate("[...document.querySelectorAll('#spoken p')].map((p) => p.textContent)")

    heard = 0

    def said(self, sentence):
        """Waits for the sentence to be said after those heard so far."""
        self.until(lambda: sentence in self.spoken()[self.heard:],
                   f"not said: {sentence!r}; said: {self.spoken()}")
        self.heard = self.spoken().index(sentence, self.heard) + 1


class ReaderTest(Listener):
    """An applicant with a screen reader: what the accessibility tree holds,
    and what the live region says, for a whole application."""

    def in_tree(self, text):
        self.until(lambda: any(text in row for row, _ in layer_rows(self.browser)),
                   f"{text!r} is not in the text layer's accessibility tree")

    def current_rows(self):
        return [row for row, current in layer_rows(self.browser) if current]

    def test_a_whole_application_by_ear(self):
        browser = self.browser
        self.said("Option: member apply.")
        self.in_tree("member apply")
        # The other options are drawn black on black: not there for a reader.
        self.assertNotIn("distro apply", self.text())
        self.assertEqual(browser.evaluate("document.title"), "Quendal: choose, member apply")
        # The glow goes on: it says nothing more.
        time.sleep(1)
        browser.key("ArrowDown", "ArrowDown")
        self.said("Option: distro apply.")
        self.in_tree("distro apply")
        self.assertNotIn("member apply", self.text())
        browser.key("ArrowUp", "ArrowUp")
        self.said("Option: member apply.")
        browser.key("Enter", "Enter")
        self.said("Question: Handle.")
        self.in_tree("Handle:")
        self.assertEqual(browser.evaluate("document.title"), "Quendal: Handle")
        # The cursor's row is the current one.
        self.assertEqual(self.current_rows(), [" Handle:"])
        browser.type("Nomad")
        self.said("Your answer reads: Nomad.")
        self.in_tree("Handle: Nomad")
        browser.key("Enter", "Enter")
        self.said("Option: coder.")
        browser.key("ArrowRight", "ArrowRight")
        self.said("Option: artist.")
        browser.key("Enter", "Enter")
        self.said("Option: (ansi).")
        browser.key("Enter", "Enter")
        self.said("Question: How to reach you (fido/email/bbs).")
        browser.type("board Night Owl")
        self.said("Your answer reads: board Night Owl.")
        browser.key("Enter", "Enter")
        self.said("Jane Doe @ 2:240/1000.1.")
        self.in_tree("Please send QUENDAL.TXT to the group at one of the addresses below.")
        self.until(lambda: "received" in self.status(), "no line under the screen")
        self.assertEqual(browser.evaluate("document.title"), "Quendal: application received")
        self.assertEqual(self.server.file(), MEMBER_RECORD)
        # The applicant's own copy: the record's lines as the file has them.
        self.assertEqual(self.copy(), ("QUENDAL.TXT", MEMBER_RECORD))
        # Hidden from readers, the layer is not there for the checks either.
        browser.evaluate("document.getElementById('mirror').setAttribute('aria-hidden', 'true')")
        self.until(lambda: layer_rows(browser) == [], "the layer hidden is still read")
        spoken = self.spoken()
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            with open(os.path.join(SHOTS, "spoken.txt"), "w") as said:
                said.write("\n".join(spoken) + "\n")
        self.assertEqual(spoken, [
            "[\u25b2]/[\u25bc] move cursor.", "Option: member apply.",
            "Option: distro apply.", "Option: member apply.",
            "Question: Handle.", "Your answer reads: Nomad.",
            "[<]/[>] move cursor.", "Option: coder.", "Option: artist.",
            "[\u25b2]/[\u25bc] move cursor.", "Option: (ansi).",
            "Question: How to reach you (fido/email/bbs).", "Your answer reads: board Night Owl.",
            "Please send QUENDAL.TXT to the group at one of the addresses below.",
            "applications@quendal.example.", "Jane Doe @ 2:240/1000.1.",
            "The group has received your application. The file offered below, QUENDAL.TXT, is your own copy"
            " of it: there is nothing more to send."])

    def test_the_spoken_log_keeps_the_last_50_sentences(self):
        self.said("Option: member apply.")
        self.browser.evaluate("for (let n = 0; n < 60; ++n)"
                              " document.getElementById('spoken').appendChild(document.createElement('p'));")
        self.browser.key("ArrowDown", "ArrowDown")
        self.said("Option: distro apply.")
        spoken = self.spoken()
        self.assertEqual((len(spoken), spoken[-1]), (50, "Option: distro apply."))


class DistroReaderTest(Listener):
    """The distro application by ear: its answers share their rows with the
    picture's edge and with the next question, and neither is read as the
    answer."""

    def test_a_whole_distro_application_by_ear(self):
        browser = self.browser
        self.said("Option: member apply.")
        browser.key("ArrowDown", "ArrowDown")
        self.said("Option: distro apply.")
        browser.key("Enter", "Enter")
        self.said("Option: (distro).")
        browser.key("ArrowDown", "ArrowDown")
        self.said("Option: (hq).")
        browser.key("Enter", "Enter")
        self.said("Question: Board Name.")
        browser.type("Night Owl")
        self.said("Your answer reads: Night Owl.")
        browser.key("Enter", "Enter")
        self.said("Question: Line x (analog).")
        browser.type("+49 30 1234")
        self.said("Your answer reads: +49 30 1234.")
        browser.key("Enter", "Enter")
        self.said("Question: Line x (isdn).")
        browser.key("Enter", "Enter")
        self.said("Question: TelNet/WWW/FTP Login? [Y/N].")
        # Any other key asks again in the same place: nothing new to say.
        browser.type("q")
        browser.type("y")
        self.said("Question: IP/HTTP.")
        browser.type("owl.example")
        self.said("Your answer reads: owl.example.")
        browser.key("Enter", "Enter")
        self.until(lambda: "received" in self.status(), "no line under the screen")
        self.assertEqual(self.server.file(), DISTRO_RECORD)
        spoken = self.spoken()
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            with open(os.path.join(SHOTS, "spoken-distro.txt"), "w") as said:
                said.write("\n".join(spoken) + "\n")
        self.assertEqual(spoken, [
            "[\u25b2]/[\u25bc] move cursor.", "Option: member apply.", "Option: distro apply.",
            "[\u25b2]/[\u25bc] move cursor.", "Option: (distro).", "Option: (hq).",
            "Question: Board Name.", "Your answer reads: Night Owl.",
            "Question: Line x (analog).", "Your answer reads: +49 30 1234.",
            "Question: Line x (isdn).", "Question: TelNet/WWW/FTP Login? [Y/N].",
            "Question: IP/HTTP.", "Your answer reads: owl.example.",
            "Please send QUENDAL.TXT to the group at one of the addresses below.",
            "applications@quendal.example.", "Jane Doe @ 2:240/1000.1.",
            "The group has received your application. The file offered below, QUENDAL.TXT, is your own copy"
            " of it: there is nothing more to send."])


class CopyTest(PageTest):
    """Ctrl+C copies what is selected, else it is Ctrl-Break; leaving the page
    while the run is under way asks first."""

    def test_ctrl_c_with_and_without_a_selection_and_the_leave_page_prompt(self):
        browser = self.browser
        browser.call("Browser.grantPermissions", permissions=["clipboardReadWrite", "clipboardSanitizedWrite"])
        self.text_shows("member apply")
        browser.evaluate("window.addEventListener('keydown', (event) => { window.kept = !event.defaultPrevented; })")
        browser.evaluate("const range = document.createRange();"
                         " range.selectNodeContents(document.querySelectorAll('#mirror div')[14]);"
                         " getSelection().removeAllRanges(); getSelection().addRange(range);")
        browser.key("c", "KeyC", CTRL)
        self.assertIs(browser.evaluate("window.kept"), True, "the page took Ctrl+C from the browser")
        self.until(lambda: "member apply" in browser.evaluate("navigator.clipboard.readText()", awaitPromise=True),
                   "nothing was copied")
        # Copied, the selection goes, so that the next Ctrl+C is Ctrl-Break.
        self.until(lambda: browser.evaluate("getSelection().isCollapsed"), "the selection stays after the copy")
        # The run goes on: no Ctrl-Break reached it.
        browser.key("ArrowDown", "ArrowDown")
        self.text_shows("distro apply")
        self.assertEqual(self.server.log_lines(0, timeout=0), [])
        # Leaving while the run is under way asks; staying keeps the page.
        browser.send("Page.navigate", url="about:blank")
        dialog = browser.event("Page.javascriptDialogOpening")
        self.assertEqual((dialog or {}).get("type"), "beforeunload", "no leave-page prompt")
        browser.call("Page.handleJavaScriptDialog", accept=False)
        self.assertEqual(browser.evaluate("location.href"), f"http://{self.server.address}/")
        # Nothing selected: Ctrl+C is the PC's Ctrl-Break, which ends the run.
        browser.key("c", "KeyC", CTRL)
        self.assertIs(browser.evaluate("window.kept"), False)
        self.until(lambda: self.status().startswith("You ended the session with Ctrl-Break."),
                   f"the line under the screen: {self.status()!r}")
        self.assertTrue(self.server.log_lines(1)[0].endswith("Ctrl-Break; exit 255"), self.server.log_lines(1))
        # A new session: Ctrl+Pause is Ctrl-Break even with text selected.
        browser.call("Page.reload")
        self.text_shows("member apply")
        browser.evaluate("const range = document.createRange();"
                         " range.selectNodeContents(document.querySelectorAll('#mirror div')[14]);"
                         " getSelection().removeAllRanges(); getSelection().addRange(range);")
        browser.key("Pause", "Pause", CTRL)
        self.until(lambda: self.status().startswith("You ended the session with Ctrl-Break."),
                   f"the line under the screen: {self.status()!r}")
        self.assertEqual(len(self.server.log_lines(2)), 2)
        # Once the run is over the page is left without a word.
        browser.send("Page.navigate", url="about:blank")
        self.until(lambda: browser.evaluate("location.href") == "about:blank", "the page could not be left")
        self.assertEqual([event for event in browser.events if event["method"] == "Page.javascriptDialogOpening"],
                         [])


class TimeOutTest(PageTest):
    """Each ending in words, and what to do next: a time-out and the server stopped."""
    options = ("--idle", "0.05")

    def test_a_time_out_says_so_and_offers_the_lines_the_group_has(self):
        self.text_shows("member apply")
        self.browser.key("Enter", "Enter")
        self.text_shows("Handle:")
        self.browser.type("Nomad")
        self.browser.key("Enter", "Enter")
        self.text_shows("move cursor")
        self.until(lambda: self.status().startswith("The session timed out"), f"{self.status()!r}", timeout=12)
        self.assertEqual(self.status(), "The session timed out: no key came for too long. The group has the"
                         " answers you had given. The file offered below, QUENDAL.TXT, is your own copy of them."
                         " Reload the page to begin again.")
        self.assertEqual(self.copy(), ("QUENDAL.TXT", b"Nomad wants to apply as:\r\n"))
        self.assertEqual(self.server.file(), b"Nomad wants to apply as:\r\n")


class PartialTest(PageTest):
    def test_esc_partway_says_the_group_has_the_answers_given(self):
        self.text_shows("member apply")
        self.browser.key("Enter", "Enter")
        self.text_shows("Handle:")
        self.browser.type("Nomad")
        self.browser.key("Enter", "Enter")
        self.text_shows("move cursor")
        self.browser.key("Escape", "Escape")
        self.until(lambda: self.status().startswith("You left"), f"{self.status()!r}")
        self.assertEqual(self.status(), "You left the application before its end. The group has the answers you"
                         " gave. The file offered below, QUENDAL.TXT, is your own copy of them. Reload the page to"
                         " begin again.")
        self.assertEqual(self.browser.evaluate("document.title"), "Quendal: application left unfinished")
        self.assertEqual(self.copy(), ("QUENDAL.TXT", b"Nomad wants to apply as:\r\n"))


class StoppedTest(PageTest):
    def test_the_server_stopped_says_so(self):
        self.text_shows("member apply")
        self.server.process.terminate()
        self.until(lambda: self.status().startswith("The server was stopped"), f"{self.status()!r}")
        self.assertEqual(self.status(), "The server was stopped, so the session ended. Nothing was sent to the"
                         " group. Reload the page in a while to begin again.")
        self.assertTrue(self.browser.evaluate("document.getElementById('copy').hidden"), "a copy of nothing")


class UnsavedTest(PageTest):
    """A disk that cannot take the record: the file may grow to 4 KiB, and
    what it holds already leaves too little room."""
    wrapper = ("prlimit", "--fsize=4096")
    held = MEMBER_RECORD * 33

    def prepare(self):
        with open(os.path.join(self.directory, "QUENDAL.TXT"), "wb") as file:
            file.write(self.held)

    def test_the_answers_not_saved_are_offered_with_where_to_send_them(self):
        browser = self.browser
        for keys, then in ((["Enter"], "Handle:"), (["Nomad", "Enter"], "move cursor"),
                           (["ArrowRight"], "artist"), (["Enter"], "(ansi)"),
                           (["Enter"], "How to reach you"), (["board Night Owl", "Enter"], None)):
            for key in keys:
                if key in VK:
                    browser.key(key, key)
                else:
                    browser.type(key)
            if then:
                self.text_shows(then)
        self.until(lambda: "not be saved" in self.status(), f"{self.status()!r}")
        self.assertEqual(self.status(), "Your answers could not be saved, so the group does not have them. Download"
                         " QUENDAL.TXT below and send it to the group at applications@quendal.example or"
                         " Jane Doe @ 2:240/1000.1.")
        self.assertEqual(self.copy(), ("QUENDAL.TXT", MEMBER_RECORD + b"\r\nThese answers could not be saved."
                                       b" Please send this file to the group at one of the addresses below.\r\n\r\n"
                                       b"     applications@quendal.example\r\n     Jane Doe @ 2:240/1000.1\r\n"))
        self.assertEqual(self.server.file(), self.held)


class Refusing(http.server.BaseHTTPRequestHandler):
    """A proxy in front of the server that passes the page on and refuses
    the WebSocket's upgrade with 403, as a site set up without it does."""
    upstream = None
    status = 403

    def do_GET(self):
        if self.path.startswith("/ws"):
            self.send_response(self.status)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with urllib.request.urlopen(f"http://{self.upstream}{self.path}") as answer:
            body = answer.read()
            self.send_response(answer.status)
            for name, value in answer.getheaders():
                if name.lower() not in ("content-length", "connection", "transfer-encoding", "date", "server"):
                    self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


class ProxyTest(PageTest):
    answer = 403  # the proxy's to the upgrade

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="quendal-browser-")
        self.server = Server(PROGRAM, self.directory)
        handler = type("Handler", (Refusing,), {"upstream": self.server.address, "status": self.answer})
        self.proxy = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.proxy.serve_forever, daemon=True).start()
        self.addCleanup(self.proxy.server_close)
        self.addCleanup(self.proxy.shutdown)
        self.browser = Browser(self.directory, f"http://127.0.0.1:{self.proxy.server_address[1]}/")

    def test_a_proxy_that_refuses_the_upgrade_is_named_with_its_status(self):
        browser = self.browser
        self.until(lambda: "HTTP 403" in self.status(), f"{self.status()!r}")
        self.assertEqual(self.status(), "The site refused the connection (HTTP 403): its set-up must pass WebSocket"
                         " upgrades on to the application. Nothing was sent. Please tell the site's owner.")
        # It does not try again for ever.
        time.sleep(1.5)  # longer than the page's first wait before it reconnects
        self.assertEqual(browser.evaluate("testSockets.length"), 1)


class BadGatewayTest(ProxyTest):
    """A 502 on the first load (the server not up yet behind its forwarder)
    is no refusal of the upgrade: the page goes on trying."""
    answer = 502
    test_a_proxy_that_refuses_the_upgrade_is_named_with_its_status = None

    def test_a_502_before_any_session_is_tried_again(self):
        browser = self.browser
        self.until(lambda: browser.evaluate("testSockets.length") >= 3, f"the page stopped: {self.status()!r}")
        self.assertEqual(self.status(), "The connection was lost: reconnecting\u2026")


class Line:
    """The way between the browser and the server, which can be cut: every
    connection through it closed, and no new one taken."""

    def __init__(self, server):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.server = server
        self.sockets = []
        self.gateway_down = False
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                page, _ = self.listener.accept()
            except OSError:
                return
            if self.gateway_down:
                threading.Thread(target=self.bad_gateway, args=(page,), daemon=True).start()
                continue
            upstream = socket.create_connection(("127.0.0.1", self.server.port))
            self.sockets += [page, upstream]
            for source, sink in ((page, upstream), (upstream, page)):
                threading.Thread(target=self.carry, args=(source, sink), daemon=True).start()

    @staticmethod
    def carry(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    @staticmethod
    def bad_gateway(page):
        """What nginx answers while its backend restarts."""
        try:
            head = b""
            while b"\r\n\r\n" not in head and (data := page.recv(4096)):
                head += data
            page.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        except OSError:
            pass
        page.close()

    def backend_down(self):
        """Every connection through it closed; new ones are answered 502."""
        self.gateway_down = True
        for end in self.sockets:
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cut(self):
        # A listener closed alone goes on taking connections in accept().
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        for end in self.sockets:
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class LineTest(PageTest):
    """The page reaches its server through a Line, which the test can cut."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="quendal-browser-")
        self.server = Server(PROGRAM, self.directory, *self.options)
        self.line = Line(self.server)
        self.addCleanup(self.line.cut)
        self.browser = Browser(self.directory, f"http://127.0.0.1:{self.line.port}/")


class LostTest(LineTest):
    """The connection lost and not back within the resume time: the page
    stops reconnecting and says so."""

    options = ("--resume", "2")

    def test_a_connection_not_back_in_time_is_given_up_and_said(self):
        browser = self.browser
        self.text_shows("member apply")
        self.line.cut()
        self.until(lambda: "reconnecting" in self.status(), f"{self.status()!r}")
        self.until(lambda: "could not be made again" in self.status(), f"{self.status()!r}")
        self.assertEqual(self.status(), "The connection was lost and could not be made again within 2 seconds, the"
                         " time the server waits for the page, so the session has ended. Reload the page to begin"
                         " again.")
        tries = browser.evaluate("testSockets.length")
        time.sleep(2)  # longer than the page's wait between tries by then
        self.assertEqual(browser.evaluate("testSockets.length"), tries, "the page goes on trying")


class GatewayTest(LineTest):
    """A forwarder in front of the server answering 502 for a while after the
    session began (nginx while its backend restarts): not a refusal of the
    upgrade; the page goes on trying and resumes once the server is back."""

    options = ("--resume", "30")

    def test_a_gateway_502_mid_run_is_waited_out(self):
        browser = self.browser
        self.text_shows("member apply")
        browser.key("Enter", "Enter")
        self.text_shows("Handle:")
        self.line.backend_down()
        self.until(lambda: "reconnecting" in self.status(), f"{self.status()!r}")
        tries = browser.evaluate("testSockets.length")
        self.until(lambda: browser.evaluate("testSockets.length") >= tries + 2,
                   f"the page stopped trying: {self.status()!r}")
        self.assertIn("reconnecting", self.status())
        self.line.gateway_down = False
        self.until(lambda: self.status() == "", f"not resumed: {self.status()!r}", timeout=12)
        browser.type("Nomad")
        browser.key("Enter", "Enter")
        self.text_shows("move cursor")


class StillTest(PageTest):
    """Motion kept still on request: the chooser's glow drawn steady, while
    the program goes on with its timing."""

    def option_colours(self, shots=8):
        """The colours the current option's cells show, shot by shot, a shot
        every 0.12 s at least."""
        left, top = self.origin()
        taken = []
        for _ in range(shots):
            shot = self.browser.screenshot().crop((left + 29 * 9, top + 14 * 16, left + 41 * 9, top + 15 * 16))
            taken.append(frozenset(shot.getdata()))
            time.sleep(0.12)
        return taken

    def test_the_glow_is_steady_with_reduced_motion(self):
        self.wait_for("member apply")
        # Moving, the glow shows another picture within a few shots (a loaded
        # machine's browser may take its shots slowly: within 10 s).
        first = self.option_colours(1)[0]
        self.until(lambda: self.option_colours(1)[0] != first, "the glow does not move at all")
        self.browser.call("Emulation.setEmulatedMedia",
                          features=[{"name": "prefers-reduced-motion", "value": "reduce"}])
        time.sleep(0.2)
        steady = self.option_colours()
        self.assertEqual(len(set(steady)), 1, f"{len(set(steady))} pictures of the option")
        self.assertIn((0xFF, 0xFF, 0xFF), steady[0])
        # The program's timing goes on: the chooser still answers at once.
        self.browser.key("ArrowDown", "ArrowDown")
        self.wait_for("distro apply")


def inside(box, metrics):
    left, top, width, height = box
    return left >= 0 and top >= 0 and left + width <= metrics["width"] and top + height <= metrics["height"]


class PhoneTest(PageTest):
    """A phone: 390 x 844 CSS pixels at three device pixels each, touch, the
    mobile layout; then turned on its side."""
    metrics, touch = PORTRAIT, True

    def test_a_whole_application_on_a_phone_turned_on_its_side(self):
        browser = self.browser
        self.until(lambda: browser.evaluate("document.getElementById('status').textContent") == "",
                   "the page did not connect")
        # Upright: inside the viewport and nearly as wide, once the mobile
        # layout has settled and whatever it took to get there.
        self.until(lambda: inside(browser.box(), PORTRAIT) and browser.box()[2] >= 0.9 * 390,
                   f"the screen at {browser.box()} in a 390 x 844 viewport")
        time.sleep(0.5)
        box = browser.box()
        self.assertTrue(inside(box, PORTRAIT) and box[2] >= 0.9 * 390, box)
        # The key bar: real buttons, named as a screen reader reads them.
        tree = browser.call("Accessibility.getFullAXTree")["nodes"]
        buttons = {node.get("name", {}).get("value") for node in tree
                   if node.get("role", {}).get("value") == "button" and not node.get("ignored")}
        for name in ("Up arrow", "Down arrow", "Left arrow", "Right arrow", "Enter", "Escape",
                     "Backspace", "Tab", "Function keys", "Alt, held for the next key"):
            self.assertIn(name, buttons)
        self.save(browser.screenshot(), "phone-portrait")
        # A tap on the screen gives the focus to what a soft keyboard types
        # into, also through a layer over the cells (a screen reader's text).
        browser.evaluate("document.activeElement.blur(); const layer = document.createElement('div');"
                         " layer.style.cssText = 'position: absolute; inset: 0';"
                         " document.getElementById('terminal').appendChild(layer);")
        left, top, width, height = box
        browser.tap(left + width / 2, top + height / 2)
        self.until(lambda: browser.evaluate("document.activeElement.id") == "typing",
                   "a tap on the screen did not focus the editable element")
        self.assertEqual(browser.evaluate("document.activeElement.tagName"), "TEXTAREA")
        # On its side: refitted, at whole device pixels a dot.
        browser.resize(LANDSCAPE)
        self.until(lambda: inside(browser.box(), LANDSCAPE) and browser.box()[2] > box[2],
                   f"the screen at {browser.box()} in an 844 x 390 viewport")
        shot = self.wait_for("member apply")
        self.save(shot, "phone-landscape")
        # The application, with the key bar and a soft keyboard's text.
        browser.tap_button("Down arrow")
        self.wait_for("distro apply")
        browser.tap_button("Up arrow")
        self.wait_for("member apply")
        browser.tap_button("Enter")
        self.wait_for("Handle:")
        browser.call("Input.insertText", text="Nomxy")
        self.wait_for("Nomxy")
        browser.tap_button("Backspace")
        browser.tap_button("Backspace")
        browser.call("Input.insertText", text="ad")
        self.wait_for("Nomad")
        browser.tap_button("Enter")
        self.wait_for("move cursor")
        browser.tap_button("Right arrow")
        self.wait_for("artist")
        browser.tap_button("Enter")
        self.wait_for("(ansi)")
        browser.tap_button("Enter")
        self.wait_for("How to reach you")
        browser.call("Input.insertText", text="board Noël café")
        self.wait_for("board Noël café")
        browser.tap_button("Enter")
        self.wait_for("Please send QUENDAL.TXT")
        self.until(lambda: "received" in (browser.evaluate("document.getElementById('status').textContent") or ""),
                   "no line under the screen")
        self.assertEqual(self.server.file(), MEMBER_RECORD.replace(b"Night Owl", b"No\x89l caf\x82"))


class TypingTest(PageTest):
    """Text that comes without a key: an IME's, a paste."""

    def status(self):
        return self.browser.evaluate("document.getElementById('status').textContent")

    def test_an_ime_a_character_the_pc_lacks_and_a_paste(self):
        browser = self.browser
        self.wait_for("member apply")
        browser.key("Enter", "Enter")
        self.wait_for("Handle:")
        # An IME composes é from e: one character arrives, when it is committed.
        browser.call("Input.insertText", text="x")
        browser.call("Input.imeSetComposition", text="e", selectionStart=1, selectionEnd=1)
        browser.call("Input.imeSetComposition", text="\u00e9", selectionStart=1, selectionEnd=1)
        browser.call("Input.insertText", text="\u00e9")
        browser.type("y")
        self.wait_for("Handle: x\u00e9y  ")
        # What code page 437 lacks is left out, and the page says so once.
        self.assertEqual(self.status(), "")
        browser.call("Input.imeSetComposition", text="\u65e5\u672c", selectionStart=2, selectionEnd=2)
        browser.call("Input.insertText", text="\u65e5\u672c\u8a9e")
        self.until(lambda: "\u65e5\u672c\u8a9e" in self.status(), f"the page did not say: {self.status()!r}")
        said = self.status()
        browser.call("Input.insertText", text="z\u20ac")
        self.wait_for("Handle: x\u00e9yz  ")
        self.assertEqual(self.status(), said)
        # Cmd with a letter is the browser's, never the letter.
        browser.key("a", "KeyA", META, text="a")
        browser.type("q")
        self.wait_for("Handle: x\u00e9yzq  ")
        # A paste: the clipboard's 126 characters, the most a line takes, all arrive.
        browser.key("Escape", "Escape")
        pasted = ("Nomad of the night owl board, \u00e9 and \u00eb; " * 4)[:126]
        self.assertEqual(len(pasted), 126)
        browser.call("Browser.grantPermissions", permissions=["clipboardReadWrite", "clipboardSanitizedWrite"])
        browser.evaluate(f"navigator.clipboard.writeText({json.dumps(pasted)})", awaitPromise=True)
        browser.key("v", "KeyV", CTRL)
        self.wait_for(pasted[:60])
        browser.key("Enter", "Enter")
        self.wait_for("move cursor")
        browser.key("ArrowRight", "ArrowRight")
        self.wait_for("artist")
        browser.key("Enter", "Enter")
        self.wait_for("(ansi)")
        browser.key("Enter", "Enter")
        self.wait_for("How to reach you")
        # Shift+Insert pastes as well.
        browser.evaluate("navigator.clipboard.writeText('board')", awaitPromise=True)
        browser.key("Insert", "Insert", SHIFT)
        browser.key("Enter", "Enter")
        self.wait_for("Please send QUENDAL.TXT")
        self.until(lambda: "received" in self.status(), "no line under the screen")
        lines = self.server.file().split(b"\r\n")
        self.assertEqual(lines[0], pasted.encode("cp437") + b" wants to apply as:")
        self.assertEqual(lines[-2], b"he/she/it is reachable on:board")


class FitTest(PageTest):
    """A small window, and a pixel-ratio change on its own."""

    def test_a_small_window_and_a_ratio_of_one_and_a_quarter(self):
        browser = self.browser
        self.wait_for("member apply")
        # A window smaller than the screen: all of it, smoothed.
        small = dict(DESKTOP, width=640, height=480)
        browser.resize(small)
        self.until(lambda: inside(browser.box(), small) and browser.box()[2] >= 0.99 * 640,
                   f"the screen at {browser.box()} in a 640 x 480 window")
        # The ratio alone changes (another monitor, 125 %): no resize event,
        # yet the screen is refitted to whole device pixels, every dot one.
        browser.resize(DESKTOP)
        self.wait_for("member apply")
        quarter = dict(DESKTOP, deviceScaleFactor=1.25)
        browser.resize(quarter)
        self.until(lambda: [round(length * 1.25) for length in browser.box()[2:]] == [720, 400],
                   f"the screen at {browser.box()} at a ratio of 1.25")
        shot = self.wait_for("member apply")
        self.save(shot, "ratio-1.25")
        wrong = self.wrong_dots(shot)
        self.assertEqual(wrong[:5], [], f"{len(wrong)} dots differ")


def reference_font():
    """default8x16.psf.gz, the VGA's own 256 glyphs in code page 437 order:
    installed, or unpacked by packaging/debian/install."""
    unpacked = os.path.join(os.environ.get("QUENDAL_UNPACKED", "/var/lib/quendal/unpacked"),
                            package_for("default8x16"))
    for path in ("/usr/share/consolefonts/default8x16.psf.gz",
                 os.path.join(unpacked, "usr", "share", "consolefonts", "default8x16.psf.gz")):
        if os.path.exists(path):
            return path
    return None


# Code page 437's characters, in the order of its bytes.
CP437 = (" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼" + "".join(chr(c) for c in range(0x20, 0x7F)) + "⌂"
         + bytes(range(0x80, 0x100)).decode("cp437"))


class GlyphsTest(unittest.TestCase):
    """The 256 glyphs the page ships against an independent copy of the VGA's
    character generator. The reference is GPL-2 and only read here."""

    def test_all_256_glyphs_are_the_vgas(self):
        path = reference_font()
        if not path:
            self.fail(f"no default8x16.psf.gz: packaging/debian/install test unpacks {package_for('default8x16')}")
        with gzip.open(path) as font:
            data = font.read()
        self.assertEqual(data[:2], b"\x36\x04", f"{path} is not a PSF1 font")
        self.assertEqual(data[3], 16)
        reference = [data[4 + code * 16:4 + code * 16 + 16] for code in range(256)]
        directory = tempfile.mkdtemp(prefix="quendal-glyphs-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        server = Server(PROGRAM, directory)
        self.addCleanup(server.stop)
        with urllib.request.urlopen(f"http://{server.address}/") as answer:
            page = answer.read().decode()
        glyphs = base64.b64decode(re.search(r"atob\('([^']+)'\)", page).group(1))
        self.assertEqual(len(glyphs), 256 * 16)
        shipped = [glyphs[code * 16:code * 16 + 16] for code in range(256)]
        name = lambda code: f"{code:#04x} {CP437[code]}"  # noqa: E731
        wrong = [name(code) for code in range(256) if shipped[code] != reference[code]]
        self.assertEqual(wrong, [], f"{len(wrong)} glyphs are not the VGA's")
        # The VGA draws only its blanks alike, as the build allows.
        alike = {}
        for code in range(256):
            alike.setdefault(reference[code], set()).add(code)
        self.assertEqual([codes for codes in alike.values() if len(codes) > 1], [{0x00, 0x20, 0xFF}])


def package_for(thing):
    """The package packaging/debian/test.txt names for a program or file."""
    listed = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                          "debian", "test.txt")
    with open(listed) as lines:
        return next(line.split()[0] for line in lines if f"`{thing}" in line)


if __name__ == "__main__":
    PROGRAM, SCREEN_DUMP, SHOTS = sys.argv[1:4]
    if not CHROMIUM:
        brings = package_for("chromium")
        sys.exit(f"chromium is missing: install the Debian package {brings} (packaging/debian/test.txt)")
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
