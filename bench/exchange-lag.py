#!/usr/bin/env python3
"""exchange-lag.py: how far behind the server's instant zelvane.exe sets the
clock, under Wine against a scripted peer on 127.0.0.1.

Wine's SetLocalTime accepts a new time only within 0.5 s of the real clock.
The peer sends the real instant plus an offset; the program's set time is
then offset - lag off the real clock, so it is accepted exactly while
offset <= lag + 500 ms. A bisection over the offset finds that edge and
with it the lag, to about 4 ms.

Usage: bench/exchange-lag.py [--exe zelvane.exe] [--driver zelvane-driver.exe]
                             [--sizes 1,10,30] [--trickle] [--stream]
--trickle and --stream also time a peer that sends one byte every 150 ms
and one that streams without end (each bounded to 60 s here).
ZELVANE_BUILD_ROOT picks the build folder (default build/ in the tree).
"""

import argparse
import os
import socket
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "tools"), os.path.join(ROOT, "tests", "e2e")]

import harness  # noqa: E402
import peer  # noqa: E402

BOUND_S = 60


class SizedPage:
    """A page of size bytes carrying the real instant plus offset_ms."""

    def __init__(self, size):
        self.size = size
        self.offset_ms = 0

    def answer(self, conn):
        count = int(time.time() * 1000) + self.offset_ms
        body = peer.page(str(count))
        conn.sendall(body + b" " * max(0, self.size - len(body)))


class Trickle:
    def answer(self, conn):
        conn.sendall(peer.HEADERS)
        end = time.monotonic() + BOUND_S
        while time.monotonic() < end:
            conn.sendall(b"x")
            time.sleep(0.15)


class Stream:
    def answer(self, conn):
        conn.sendall(peer.HEADERS)
        chunk = b"x" * 65536
        end = time.monotonic() + BOUND_S
        while time.monotonic() < end:
            conn.sendall(chunk)


def program_pid(session):
    """The Wine process that runs zelvane.exe in this session's prefix."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read()
            with open("/proc/%s/environ" % name, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if b"zelvane.exe" in cmdline and ("WINEPREFIX=" + session.prefix).encode() in environ:
            return int(name)
    return None


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def click(program):
    """One exchange; gives the caption it ended with."""
    program.drive("settext", "form", "-", "click", "Button2", "wait", "form", harness.CONNECTED,
                  "wait-change", "form", timeout_ms=BOUND_S * 1000 + 5000)
    return program.drive("get", "form", "no-msgbox", check=False)["form"]


def lag_ms(program, behaviour):
    """Finds an offset that is accepted, then bisects up to the first one
    that is refused."""
    low = None
    for offset in range(-400, 25000, 800):  # the window accepted is 1000 ms wide
        behaviour.offset_ms = offset
        if click(program) == harness.DONE:
            low = offset
            break
    if low is None:
        return None
    high = low + 1000
    while high - low > 4:
        middle = (low + high) // 2
        behaviour.offset_ms = middle
        if click(program) == harness.DONE:
            low = middle
        else:
            high = middle
    return low - 500


def timed_run(program, behaviour, name):
    start = time.monotonic()
    pid = program_pid(program.session) or program.process.pid
    before = rss_kb(pid)
    program.drive("settext", "form", "-", "click", "Button2", "wait", "form", harness.CONNECTED)
    peak = before
    caption = None
    while time.monotonic() - start < BOUND_S + 10:
        peak = max(peak, rss_kb(pid))
        r = program.drive("get", "form", "get", "Edit1", check=False)
        if r.values.get("form") != harness.CONNECTED:
            caption = r.values.get("form")
            break
        box = program.drive("msgbox", check=False, timeout_ms=500)
        if box.returncode == 0:
            caption = "box: " + box.values.get("msgbox.text", "")
            break
        time.sleep(0.5)
    took = time.monotonic() - start
    after = rss_kb(pid)
    print("%s: %s after %.1f s; RSS %d KB before, peak %d KB, after %d KB" %
          (name, caption or "still going", took, before, peak, after), flush=True)


def main():
    build = os.environ.get("ZELVANE_BUILD_ROOT", os.path.join(ROOT, "build"))
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", default=os.path.join(build, "win32/product/src/app/zelvane.exe"))
    parser.add_argument("--driver", default=os.path.join(build, "win32/tools/zelvane-driver.exe"))
    parser.add_argument("--sizes", default="1,10,30")
    parser.add_argument("--trickle", action="store_true")
    parser.add_argument("--stream", action="store_true")
    args = parser.parse_args()
    harness.VERBOSE = False

    work = os.path.join(build, "bench-lag")
    xvfb = harness.Xvfb()
    session = harness.WineSession(os.path.join(work, "wineprefix"), work, locale="ru_RU.UTF-8",
                                  display=xvfb.display,
                                  copy_from=os.path.join(build, "win32/wineprefix"))
    scripted = peer.ScriptedPeer()
    program = None
    try:
        session.reg_add({"UseProxy": "1", "Proxy": "127.0.0.1", "Port": str(scripted.port),
                         "GMT+": str(harness.zone_index_of_host())})
        program = harness.Program(session, args.exe, args.driver)
        for kb in [int(s) for s in args.sizes.split(",") if s]:
            scripted.behaviour = SizedPage(kb * 1024)
            lag = lag_ms(program, scripted.behaviour)
            print("%d KB page: %s" % (kb, "never accepted" if lag is None
                                      else "set %d ms behind the server" % lag), flush=True)
        if args.trickle:
            scripted.behaviour = Trickle()
            timed_run(program, scripted.behaviour, "trickle")
        if args.stream:
            scripted.behaviour = Stream()
            timed_run(program, scripted.behaviour, "stream")
    finally:
        if program:
            program.end()
        scripted.close()
        session.close()
        xvfb.close()


if __name__ == "__main__":
    main()
