"""Loopback peers for the end-to-end tests: a scripted HTTP peer, and where
the build's time server is (the time server itself runs through
tools/timeserver_process.py)."""

import os
import pickle
import select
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


# In the scripted peer's process: sends a message to the test's process.
_report = None


class Noted:
    """An attribute of a behaviour that its answer sets in the scripted
    peer's process: read in the test, it first takes in what that process
    has reported (default until then)."""

    def __init__(self, default=None):
        self.default = default

    def __set_name__(self, owner, name):
        self.key = "_noted_" + name

    def __get__(self, obj, owner=None):
        if obj is None:
            return self
        if obj.peer is not None:
            obj.peer.take_reports()
        return obj.__dict__.get(self.key, self.default)

    def __set__(self, obj, value):
        obj.__dict__[self.key] = value


class Behaviour:
    """What the scripted peer does with a connection once it has read the
    request, in the peer's process (a copy of the test's object goes
    there); what the answer finds out goes back with note()."""

    peer = None  # in the test's process: the ScriptedPeer it was given to
    number = None  # its place among the behaviours its peer was given

    def note(self, **values):
        for name, value in values.items():
            setattr(self, name, value)
        if _report is not None and self.number is not None:
            _report(("note", self.number, values))

    def __getstate__(self):
        state = dict(self.__dict__)
        state.pop("peer", None)
        return state


class Good(Behaviour):
    """A page with the current instant (moved by offset_ms), padded to size
    bytes; the instant sent is kept in .sent_ms. A delay stands for a slow
    network: the request reaches the server half of it after it came, the
    page leaves the other half after it was written (the program takes the
    instant to be half its round trip old)."""

    sent_ms = Noted()

    def __init__(self, delay=0.0, offset_ms=0, size=0):
        self.delay = delay
        self.offset_ms = offset_ms
        self.size = size
        self.stamped_at = None

    def answer(self, conn):
        time.sleep(self.delay / 2)
        sent_ms = now_ms() + self.offset_ms
        self.stamped_at = time.monotonic()
        # Noted before the page goes: the test reads it once the program has it.
        self.note(sent_ms=sent_ms)
        time.sleep(self.delay / 2)
        body = page(str(sent_ms))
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


class Trickle(Behaviour):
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

    longest_pause_s = Noted()

    def __init__(self, bound_s=45.0, pause_s=0.02):
        self.bound_s = bound_s
        self.pause_s = pause_s

    def answer(self, conn):
        sender = subprocess.Popen(
            [sys.executable, "-c", _TRICKLE_SENDER, str(conn.fileno()), str(self.bound_s),
             str(self.pause_s), TRICKLE_HEADERS.hex()],
            pass_fds=(conn.fileno(),), preexec_fn=timeserver_process.as_another_machine,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        out, _ = sender.communicate(timeout=self.bound_s + 10)
        self.note(longest_pause_s=float(out) if out.strip() else None)


class Stream(Behaviour):
    """Bytes as fast as the client takes them, for at most bound_s."""

    sent = Noted(0)

    def __init__(self, bound_s=45.0):
        self.bound_s = bound_s

    def answer(self, conn):
        sent = 0
        try:
            conn.sendall(HEADERS)
            chunk = b"x" * 65536
            end = time.monotonic() + self.bound_s
            while time.monotonic() < end:
                conn.sendall(chunk)
                sent += len(chunk)
        finally:
            self.note(sent=sent)


class Page(Behaviour):
    """A fixed reply, given as bytes."""

    def __init__(self, body, delay=0.0):
        self.body = body
        self.delay = delay

    def answer(self, conn):
        time.sleep(self.delay)
        conn.sendall(self.body)


class CloseSilently(Behaviour):
    """Accepts, reads the request and closes without a byte."""

    def __init__(self, delay=0.0):
        self.delay = delay

    def answer(self, conn):
        time.sleep(self.delay)


class Reset(Behaviour):
    """Resets the connection while the client waits in its first read: under
    Wine a reset that comes before recv is called reads as a plain end."""

    def __init__(self, delay=1.0):
        self.delay = delay

    def answer(self, conn):
        time.sleep(self.delay)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


NO_MARKER = HEADERS + b"<html><body>Time is not shown here.</body></html>\n"
NOT_A_NUMBER = page("12ab")


# Frames between the test's process and the scripted peer's: a pickled
# message after its length.
def _write_frame(fd, message):
    data = pickle.dumps(message)
    data = struct.pack("<I", len(data)) + data
    while data:
        data = data[os.write(fd, data):]


def _read_frames(fd, buffer):
    """What the pipe holds now, without waiting: the whole messages in it
    and the bytes left of the next; None for the messages once it is closed."""
    closed = False
    while True:
        try:
            chunk = os.read(fd, 65536)
        except BlockingIOError:
            break
        if not chunk:
            closed = True
            break
        buffer += chunk
    messages = []
    while len(buffer) >= 4:
        length = struct.unpack("<I", buffer[:4])[0]
        if len(buffer) < 4 + length:
            break
        messages.append(pickle.loads(buffer[4:4 + length]))
        buffer = buffer[4 + length:]
    return (None if closed and not messages else messages), buffer


class ScriptedPeer:
    """An HTTP peer on 127.0.0.1 that answers each connection with the current
    .behaviour and records every request it read (port 0: a free one).

    It runs in a process of its own, ahead of the test's load, as the time
    server and the proxies do (timeserver_process.as_another_machine). As a
    thread of the test it once stalled about 1.2 s between the program's
    send and the instant it stamped, under stress-ng: the program added half
    of that round trip and set the clock 615 ms ahead (Wine's refusal gives
    the sign: the request's half was the long one). That thread shared the
    test's interpreter and its priority with the listeners of the other
    peers and with the test itself."""

    def __init__(self, behaviour=None, port=0):
        self._lock = threading.Lock()
        self._buffer = b""
        self._requests = []
        self._behaviours = []
        self._port = None
        path = os.pathsep.join([os.path.dirname(os.path.abspath(__file__))] + sys.path)
        self._process = subprocess.Popen(
            [sys.executable, "-c", "import os, sys; sys.path[:0] = sys.argv[1].split(os.pathsep); "
             "import peer; peer.serve_scripted(int(sys.argv[2]))", path, str(port)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            preexec_fn=timeserver_process.as_another_machine)
        self._reports = self._process.stdout.fileno()
        os.set_blocking(self._reports, False)
        if not self._wait(lambda: self._port is not None, 30.0):
            harness.end_process(self._process, 5)
            raise RuntimeError("the scripted peer did not start")
        self.port = self._port
        self.behaviour = behaviour or Good()

    @property
    def behaviour(self):
        return self._behaviours[-1]

    @behaviour.setter
    def behaviour(self, behaviour):
        """For the connections that come from now on."""
        behaviour.peer = self
        behaviour.number = len(self._behaviours)
        self._behaviours.append(behaviour)
        _write_frame(self._process.stdin.fileno(), ("behaviour", behaviour))

    @property
    def requests(self):
        """Every request read, in order. Each is reported before its answer
        goes, so a program that has its reply has had its request recorded."""
        self.take_reports()
        return self._requests

    def take_reports(self):
        """Takes in what the peer's process has reported so far."""
        with self._lock:
            messages, self._buffer = _read_frames(self._reports, self._buffer)
            for message in messages or ():
                if message[0] == "port":
                    self._port = message[1]
                elif message[0] == "request":
                    self._requests.append(message[1])
                elif message[0] == "note":
                    behaviour = self._behaviours[message[1]]
                    for name, value in message[2].items():
                        setattr(behaviour, name, value)

    def _wait(self, done, timeout):
        end = time.monotonic() + timeout
        while True:
            self.take_reports()
            if done():
                return True
            left = end - time.monotonic()
            if left <= 0 or self._process.poll() is not None:
                return done()
            select.select([self._reports], [], [], left)

    def wait_requests(self, count, timeout=20.0):
        """Waits until count requests have been read."""
        return self._wait(lambda: len(self._requests) >= count, timeout)

    def close(self):
        self._process.stdin.close()  # the peer's process ends once its answer is done
        try:
            self._process.wait(10)
        except subprocess.TimeoutExpired:
            harness.end_process(self._process, 5)
        self._process.stdout.close()


def serve_scripted(port):
    """The scripted peer's process: answers each connection with the
    behaviour the test gave last, and reports what it read and noted."""
    global _report
    # The reports have the pipe to themselves: a stray print goes to stderr.
    control, reports = sys.stdin.fileno(), os.dup(sys.stdout.fileno())
    os.dup2(sys.stderr.fileno(), sys.stdout.fileno())
    os.set_blocking(control, False)
    report_lock = threading.Lock()
    state = {"behaviour": Good(), "buffer": b"", "open": True}
    control_lock = threading.Lock()

    def report(message):
        with report_lock:
            _write_frame(reports, message)

    def take_control():
        # The test sets a behaviour before it lets the program connect: it is
        # in the pipe by the time the connection is read.
        with control_lock:
            messages, state["buffer"] = _read_frames(control, state["buffer"])
            if messages is None:
                state["open"] = False
            for message in messages or ():
                state["behaviour"] = message[1]

    def answer(conn):
        accepted_at = time.monotonic()
        conn.settimeout(5.0)
        request = loopback.read_head(conn)
        read_at = time.monotonic()
        take_control()
        behaviour = state["behaviour"]
        report(("request", request))
        try:
            behaviour.answer(conn)
        except OSError:
            pass
        _log_timing(behaviour, accepted_at, read_at)

    _report = report
    listener = loopback.Listener(answer, port=port, backlog=4)
    report(("port", listener.port))
    while state["open"]:
        select.select([control], [], [])
        take_control()
    listener.close()


def _log_timing(behaviour, accepted_at, read_at):
    """The peer's own share of a round trip, for a clock set off by half of
    one: from the connection accepted to the request read, from there to the
    instant stamped, and from there to the page handed to the socket (a Good
    peer's delay included)."""
    stamped_at = getattr(behaviour, "stamped_at", None)
    if stamped_at is None or stamped_at < read_at:
        return
    harness.log("scripted peer: read the request %.0f ms after accepting, stamped %.0f ms"
                " after reading it, sent %.0f ms after"
                % ((read_at - accepted_at) * 1000, (stamped_at - read_at) * 1000,
                   (time.monotonic() - stamped_at) * 1000))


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
