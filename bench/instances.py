#!/usr/bin/env python3
"""Two quendal-web instances behind Debian's nginx, each with its own --dir:
the way past one machine (or one pid_max), tried on one. It checks and prints
that a page's resumes reach the instance that holds its session (nginx maps
the token's instance name, which rides in Sec-WebSocket-Protocol, to that
instance), that a full instance's new applicant goes to the other (it answers
503 before the upgrade, and nginx's proxy_next_upstream tries the next), and
that quendal-records reads both instances' files as one.

Run: /usr/bin/python3 bench/instances.py QUENDAL_WEB QUENDAL_RECORDS [NGINX]
(NGINX: /usr/sbin/nginx; packaging/debian/install bench installs it)"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from web_client import Server, Page, ENTER, ESC, RIGHT  # noqa: E402

# The instances' part of nginx's configuration; NEW, A and B are the ports.
CONFIG = r"""
# The instance a page's session is on, from the token it comes back with
# ("quendal, token.a.0123..."); none for a new applicant.
map $http_sec_websocket_protocol $quendal_instance {
    default "";
    "~(^|[ ,])token\.(?<instance>[A-Za-z0-9-]+)\." $instance;
}
map $quendal_instance $quendal_backend {
    default quendal_any;
    a quendal_a;
    b quendal_b;
}
upstream quendal_any {
    server 127.0.0.1:A;
    server 127.0.0.1:B;
}
upstream quendal_a { server 127.0.0.1:A; }
upstream quendal_b { server 127.0.0.1:B; }

server {
    listen 127.0.0.1:NEW;
    # The page itself, from any instance.
    location / {
        proxy_pass http://quendal_any;
        proxy_set_header Host $http_host;
    }
    location = /ws {
        proxy_pass http://$quendal_backend;
        proxy_http_version 1.1;
        proxy_set_header Upgrade $http_upgrade;
        proxy_set_header Connection "upgrade";
        proxy_set_header Host $http_host;
        proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
        # A full instance answers a new session 503: the next one is tried.
        # A resume has one instance only, so it is never sent elsewhere.
        proxy_next_upstream error timeout http_503;
        proxy_read_timeout 1h;
        proxy_send_timeout 1h;
    }
}
"""

# Only what running it from a scratch directory, in the foreground, needs.
FRAME = """
daemon off;
master_process off;
worker_processes 1;
pid PREFIX/nginx.pid;
error_log PREFIX/error.log;
events { worker_connections 256; }
http {
    log_format route '$http_sec_websocket_protocol -> $upstream_addr $upstream_status';
    access_log PREFIX/access.log route;
    client_body_temp_path PREFIX/body;
    proxy_temp_path PREFIX/proxy;
    fastcgi_temp_path PREFIX/fastcgi;
    uwsgi_temp_path PREFIX/uwsgi;
    scgi_temp_path PREFIX/scgi;
    INSTANCES
}
"""

HANDLES = ("Nomad", "Scribe", "Bard", "Skald")
REST = [ENTER, "?move cursor", RIGHT, "?artist", ENTER, "?(ansi)",
          ENTER, "?How to reach you", "board Night Owl", ENTER]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Proxy:
    """What Page needs of a server: where to connect."""

    def __init__(self, port):
        self.port = port
        self.address = f"127.0.0.1:{port}"


def wait_listening(port, timeout=10):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def upgrade(port):
    """A new session's WebSocket request as raw bytes: the answer's status line."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as line:
        line.sendall((f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                      f"Origin: http://127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: quendal\r\n\r\n"
                      ).encode())
        return line.recv(4096).decode("latin-1").split("\r\n")[0]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, records = sys.argv[1], sys.argv[2]
    nginx = sys.argv[3] if len(sys.argv) > 3 else "/usr/sbin/nginx"
    if not os.access(nginx, os.X_OK):
        sys.exit(f"no nginx at {nginx}: packaging/debian/install bench")
    scratch = tempfile.mkdtemp(prefix="quendal-instances-")
    found = []

    def check(what, ok, detail=""):
        found.append(ok)
        print(f"{'yes' if ok else 'NO '}  {what}" + (f"  ({detail})" if detail else ""))

    servers, pages, proxy = [], [], None
    try:
        # A has room for one applicant, B for four: A fills first.
        for name, sessions in (("a", "1"), ("b", "4")):
            directory = os.path.join(scratch, name.upper())
            os.mkdir(directory)
            servers.append(Server(program, directory, "--instance", name, "--sessions", sessions,
                                  "--proxy", "127.0.0.1"))
        a, b = servers
        port = free_port()
        instances = CONFIG.replace("NEW", str(port)).replace(":A;", f":{a.port};")
        instances = instances.replace(":B;", f":{b.port};")
        config = FRAME.replace("INSTANCES", instances).replace("PREFIX", scratch)
        with open(os.path.join(scratch, "nginx.conf"), "w") as file:
            file.write(config)
        proxy = subprocess.Popen([nginx, "-p", scratch, "-c", os.path.join(scratch, "nginx.conf")],
                                 stderr=subprocess.PIPE, text=True)
        if not wait_listening(port):
            sys.exit("nginx did not start: " + proxy.stderr.read())
        front = Proxy(port)

        def open_page(token=None):
            page = Page(front, token=token)
            pages.append(page)
            return page

        # Four new applicants through nginx, taken in turn: one fits on A,
        # and at least one of those nginx tries on A after is turned away.
        applicants = []
        for handle in HANDLES:
            page = open_page()
            ok = page.wait_for("member apply")
            applicants.append(page)
            check(f"new applicant {handle} gets a session", ok, page.token or page.texts)
        names = [page.token.split(".")[0] if page.token else None for page in applicants]
        check("A full, its new applicants went to B", sorted(names) == ["a", "b", "b", "b"],
              f"instances {names}")

        # One more fills B; then every instance is full, and what nginx
        # answers the next is nginx's to say.
        last = open_page()
        check("a fifth fills B", last.wait_for("member apply") and last.token.startswith("b."),
              last.token)
        answer = upgrade(port)
        check("every instance full: the applicant is answered in HTTP, no session",
              answer.startswith("HTTP/1.1 5"), answer)
        last.type(ESC)
        last.wait_closed()

        # Each types its handle, drops without a word and comes back through
        # nginx with its token: its screen is still there, so it reached the
        # instance holding its session.
        for page, handle in zip(applicants, HANDLES):
            page.steps([ENTER, "?Handle:", handle])
            page.wait_for(handle)
            page.drop()
            back = open_page(token=page.token)
            ok = back.wait_for(handle)
            check(f"{handle}'s resume reached instance {page.token.split('.')[0]}", ok,
                  back.texts[:1])
            back.sequence = page.sequence
            back.steps(REST)
            check(f"{handle}'s record saved", back.wait_for("Please send QUENDAL.TXT")
                  and back.wait_closed())

        # nginx logs a WebSocket's request once it is over: each applicant's
        # first connection and its resume.
        for page in pages:
            page.ws.close()
        end = time.monotonic() + 10
        while True:
            with open(os.path.join(scratch, "access.log")) as file:
                routes = [line.strip() for line in file]
            if len(routes) >= 2 * len(HANDLES) + 2 or time.monotonic() > end:
                break
            time.sleep(0.05)
        retried = [line for line in routes if line.endswith(" 503, 101")]
        check("nginx saw A's 503 and tried B", bool(retried), retried[0] if retried else "none")
        resumes = [line for line in routes if "token." in line]
        ports = {"a": a.port, "b": b.port}
        check("every resume went to its own instance only, at once",
              len(resumes) == len(HANDLES) and all(
                  line.endswith(f":{ports[re.search(r'token[.]([a-z]+)[.]', line)[1]]} 101")
                  for line in resumes), "; ".join(resumes))
        for server in servers:
            server.log_lines(len([n for n in names if n == server.directory[-1].lower()]))
        files = [os.path.join(scratch, "A", "QUENDAL.TXT"), os.path.join(scratch, "B", "QUENDAL.TXT")]
        run = subprocess.run([records, *files], capture_output=True, text=True, timeout=30)
        text = run.stdout
        check("quendal-records A/QUENDAL.TXT B/QUENDAL.TXT reads both",
              run.returncode == 0 and all(h in text for h in HANDLES),
              f"exit {run.returncode}, {len(text.splitlines())} lines")
        print(text.rstrip())
    finally:
        for page in pages:
            try:
                page.ws.close()
            except Exception:
                pass
        if proxy:
            proxy.terminate()
            proxy.wait()
        for server in servers:
            server.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{sum(found)} of {len(found)} found as they should be")
    sys.exit(0 if all(found) else 1)


if __name__ == "__main__":
    main()
