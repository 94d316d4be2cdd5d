"""Loopback peers for the end-to-end tests: a scripted HTTP peer, and where
the build's time server is (the time server itself runs through
tools/timeserver_process.py)."""

import os
import socket
import struct
import subprocess
import sys
import threading
import time

import harness
import loopback
import timeserver_process

HEADERS = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
           b"Connection: close\r\n\r\n")


def page(count_text):
    """A time page whose script carries count_text as the instant."""
    return HEADERS + (
        "<html><head><script>\nvar now = new Date(parseFloat(%s));\n"
        "document.write(now.toUTCString());\n</script></head></html>\n" % count_text
    ).encode("ascii")


def now_ms():
    return int(time.time() * 1000)



class Good:
    """A page with the current instant (moved by offset_ms), padded to size
    bytes; the instant sent is kept in .sent_ms. A delay stands for a slow
    network: the request reaches the server half of it after it came, the
    page leaves the other half after it was written (the program takes the
    instant to be half its round trip old)."""

    def __init__(self, delay=0.0, offset_ms=0, size=0):
        self.delay = delay
        self.offset_ms = offset_ms
        self.size = size
        self.sent_ms = None
        self.stamped_at = None

    def answer(self, conn):
        time.sleep(self.delay / 2)
        self.sent_ms = now_ms() + self.offset_ms
        self.stamped_at = time.monotonic()
        time.sleep(self.delay / 2)
        body = page(str(self.sent_ms))
        conn.sendall(body + b" " * max(0, self.size - len(body)))


# The trickle's sender, a process of its own. Under stress-ng on every core a
# thread of the test's process paused up to 257 ms between bytes 20 ms apart
# even with its priority raised (it needs the interpreter's lock, which the
# test's main thread holds between its waits and may be kept from running);
# a process of its own, run ahead of the load, paused at most 88 ms.
# It sends the head too: sent before it had started (which took over 200 ms
# on a busy machine), the head alone was the whole reply for the program.
# argv: the socket's descriptor, the bound in seconds, the pause between
# bytes, the head in hex; it prints the longest pause it made, in seconds.
_TRICKLE_SENDER = """
import socket, sys, time
conn = socket.socket(fileno=int(sys.argv[1]))
conn.setblocking(True)  # the peer's time-out left the descriptor non-blocking
end = time.monotonic() + float(sys.argv[2])
last = time.monotonic()
longest = 0.0
try:
    conn.sendall(bytes.fromhex(sys.argv[4]))
    while last < end:
        conn.sendall(b"x")
        now = time.monotonic()
        longest = max(longest, now - last)
        last = now
        time.sleep(float(sys.argv[3]))
except OSError:
    pass  # the program closed the connection
print(longest)
"""


# The trickle's head promises more than 30 s of its bytes: the program reads a
# framed reply to its end however long the peer pauses, so only the deadline
# can end it.
TRICKLE_HEADERS = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                   b"Content-Length: 65536\r\nConnection: close\r\n\r\n")


class Trickle:
    """A framed head (TRICKLE_HEADERS), then a byte every 20 ms, for at most
    bound_s. Its head was unframed once, and the program ends such a reply
    when nothing waits 200 ms after a read: under load a sleep of 150 ms in a
    thread of the test was seen to last up to 490 ms, the program took the
    reply for complete, found no time in it and showed no message box. The
    bytes come from a process of their own, run ahead of the load as another
    machine would (timeserver_process.as_another_machine), yet even such a
    process paused 417 ms when the machine ran out of memory: hence the
    framed head. The longest pause between two bytes is kept in
    .longest_pause_s once it has ended."""

    def __init__(self, bound_s=45.0, pause_s=0.02):
        self.bound_s = bound_s
        self.pause_s = pause_s
        self.longest_pause_s = None

    def answer(self, conn):
        sender = subprocess.Popen(
            [sys.executable, "-c", _TRICKLE_SENDER, str(conn.fileno()), str(self.bound_s),
             str(self.pause_s), TRICKLE_HEADERS.hex()],
            pass_fds=(conn.fileno(),), preexec_fn=timeserver_process.as_another_machine,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        out, _ = sender.communicate(timeout=self.bound_s + 10)
        self.longest_pause_s = float(out) if out.strip() else None


class Stream:
    """Bytes as fast as the client takes them, for at most bound_s."""

    def __init__(self, bound_s=45.0):
        self.bound_s = bound_s
        self.sent = 0

    def answer(self, conn):
        conn.sendall(HEADERS)
        chunk = b"x" * 65536
        end = time.monotonic() + self.bound_s
        while time.monotonic() < end:
            conn.sendall(chunk)
            self.sent += len(chunk)


class Page:
    """A fixed reply, given as bytes."""

    def __init__(self, body, delay=0.0):
        self.body = body
        self.delay = delay

    def answer(self, conn):
        time.sleep(self.delay)
        conn.sendall(self.body)


class CloseSilently:
    """Accepts, reads the request and closes without a byte."""

    def __init__(self, delay=0.0):
        self.delay = delay

    def answer(self, conn):
        time.sleep(self.delay)


class Reset:
    """Resets the connection while the client waits in its first read: under
    Wine a reset that comes before recv is called reads as a plain end."""

    def __init__(self, delay=1.0):
        self.delay = delay

    def answer(self, conn):
        time.sleep(self.delay)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


NO_MARKER = HEADERS + b"<html><body>Time is not shown here.</body></html>\n"
NOT_A_NUMBER = page("12ab")


class ScriptedPeer:
    """An HTTP peer on 127.0.0.1 that answers each connection with the current
    .behaviour and records every request it read (port 0: a free one)."""

    def __init__(self, behaviour=None, port=0):
        self.behaviour = behaviour or Good()
        self.requests = []
        self._served = threading.Condition()
        self._listener = loopback.Listener(self._answer, port=port, backlog=4)
        self.port = self._listener.port

    def _answer(self, conn):
        conn.settimeout(5.0)
        # Recorded before the answer: a program that has its reply has had
        # its request recorded, so a test may read .requests as soon as the
        # program is done.
        with self._served:
            self.requests.append(loopback.read_head(conn))
            self._served.notify_all()
        read_at = time.monotonic()
        behaviour = self.behaviour
        try:
            behaviour.answer(conn)
        except OSError:
            pass
        self._log_timing(behaviour, read_at)

    @staticmethod
    def _log_timing(behaviour, read_at):
        """The peer's own share of a round trip, for a clock set off by half
        of one: from the request read to the instant stamped, and from there
        to the page handed to the socket (a Good peer's delay included)."""
        stamped_at = getattr(behaviour, "stamped_at", None)
        if stamped_at is None or stamped_at < read_at:
            return
        harness.log("scripted peer: stamped %.0f ms after reading the request, sent %.0f ms after"
                    % ((stamped_at - read_at) * 1000, (time.monotonic() - stamped_at) * 1000))

    def wait_requests(self, count, timeout=20.0):
        """Waits until count requests have been read."""
        with self._served:
            return self._served.wait_for(lambda: len(self.requests) >= count, timeout)

    def close(self):
        self._listener.close()


def free_port():
    """A loopback port free at the moment of asking, for a server to listen on."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def refusing_port(test):
    """A loopback port that refuses connections for the whole test: bound by
    a socket that never listens, so no other test's server can take it (a
    port that was merely free once was seen taken by a parallel test's time
    server, which then answered a connection meant to fail)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    test.addCleanup(s.close)
    return s.getsockname()[1]


def accepts(port):
    """Whether something accepts connections on 127.0.0.1:port."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(2.0)
        return s.connect_ex(("127.0.0.1", port)) == 0


def timeserver_path():
    """The time server binary named by the build, when it is there."""
    path = os.environ.get("ZELVANE_TIMESERVER", "")
    return path if path and os.access(path, os.X_OK) else None
