#!/usr/bin/env python3
"""The door on a slow line: a caller on 127.0.0.1 whose client reads only so
many bytes a second (240, 960 and 3,360: 2,400, 9,600 and 33,600 bps), with
a 4 KiB receive buffer, idles at the menu and then presses Down.

Prints, for each rate, with the rate in the drop file (the board knows the
modem) and without it (the door sees only what the line holds back):
  - the most bytes the door's socket held unsent or unacknowledged while
    idle (SIOCOUTQ), and the most the client's receive buffer held;
  - how long the Down key took to show (the next option lit);
  - the bytes the menu's shimmer sent per second, against the line's rate.
The yardstick for the key is the line itself: the bytes of the change at
the line's rate, plus one shimmer step. Figures, never pass or fail.

Without a rate told the door asks the caller's terminal where its cursor is
after a glow step (the caller answers, as BBS clients do) and waits for the
answer before the next, so that the glow never fills the client's buffer.
tests/door/door_line_test.cpp holds the door to it on a modelled line, on
the test's clock; this is the figure on a real socket.

Then the same 2,400 bps caller behind a relay (a telnet-to-modem gateway):
the door's socket drains at once into buffers it cannot see, 4 KiB or the
kernel's defaults, so it learns no rate from it. It asks the caller's
terminal where its cursor is after a glow step and waits for the answer
before the next; a caller that answers nothing gets the glow at 1,200 bps
while the rate is unknown. Each against 0.23 s: one glow step and the
change's bytes at 240 B/s.

    door_line.py DOOR [IDLE_SECONDS]      (LINE_IDLE_SECONDS; 60)
"""

import os
import sys
import threading

# Its modules are imported from the source tree, which a run leaves as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "door"))
from slow_line import RATES, RECEIVE_BUFFER, STEP, one_line  # noqa: E402


def main():
    door = os.path.abspath(sys.argv[1])
    idle = float(sys.argv[2] if len(sys.argv) > 2 else os.environ.get("LINE_IDLE_SECONDS", "60"))
    runs = [(rate, bps, None, True) for rate in RATES for bps in (rate * 10, 0)]
    relays = [(240, bps, relay, answers) for relay in (RECEIVE_BUFFER, "default")
              for bps in (2400, 0) for answers in (True, False)]
    results = [None] * (len(runs) + len(relays))

    def run(index, rate, bps, relay, answers):
        results[index] = one_line(door, rate, bps, idle, relay, answers)

    threads = [threading.Thread(target=run, args=(i, *case)) for i, case in enumerate(runs + relays)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(f"The door on a slow line: {idle:.0f} s idle at the menu, a 4 KiB receive buffer, then Down")
    print(f"{'line':>11} {'rate told':>9} {'queued':>7} {'unread':>7} {'shimmer':>12} "
          f"{'Down shown':>11} {'yardstick':>10} {'ratio':>6}")
    for result in results[:len(runs)]:
        # The yardstick: a shimmer step, and the change (two options, ~200 bytes) at the line's rate.
        yardstick = STEP + 200 / result["rate"]
        key = result["key"]
        shown = f"{key:.2f} s" if key is not None else "never"
        ratio = f"{key / yardstick:.1f}x" if key is not None else "-"
        print(f"{result['rate']:>7} B/s {'yes' if result['known'] else 'no':>9} "
              f"{result['queued']:>7} {result['unread']:>7} "
              f"{result['shimmer']:>6.0f} B/s {shown:>11} {yardstick:>8.2f} s {ratio:>6}")
    print("goal: the queue bounded; Down shown within 0.5 s at 240 B/s, within a glow and the change's bytes above")
    print()
    print(f"Through a relay: 240 B/s (2,400 bps), {idle:.0f} s idle at the menu, then Down")
    print(f"{'buffers':>8} {'rate told':>9} {'answers':>7} {'asked':>6} {'shimmer':>12} "
          f"{'Down shown':>11} {'yardstick':>10} {'ratio':>6}")
    yardstick = 0.23
    for result in results[len(runs):]:
        key = result["key"]
        shown = f"{key:.2f} s" if key is not None else "never"
        ratio = f"{key / yardstick:.1f}x" if key is not None else "-"
        buffers = "4 KiB" if result["relay"] == RECEIVE_BUFFER else "default"
        print(f"{buffers:>8} {'yes' if result['known'] else 'no':>9} "
              f"{'yes' if result['answers'] else 'no':>7} {result['answered']:>6} "
              f"{result['shimmer']:>6.0f} B/s {shown:>11} {yardstick:>8.2f} s {ratio:>6}")
    print("goal: Down shown within 1 s in every row")


if __name__ == "__main__":
    main()
