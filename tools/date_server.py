"""A web server on 127.0.0.1 without the time page, whose Date runs a chosen
offset off the real clock: what the end-to-end tests of the Date header
(tests/e2e/test_date.py) and its benchmark against htpdate
(bench/date-bench.py) ask as a time source.

HTTP/1.1: GET gets get_status with page as its body, HEAD 200 with the same
head and no body; Date is Python's own HTTP-date of the real clock plus
offset_s (which may change between requests); the connection is kept unless
the request closes it (Connection: close, or HTTP/1.0). Keeps every
request's head, in order."""

import email.utils
import socket
import threading
import time

import loopback


class DateServer:
    def __init__(self, offset_s=0.0, port=0, get_status=b"404 Not Found", page=b""):
        self.offset_s = offset_s
        self.get_status = get_status
        self.page = page
        self.requests = []
        self.arrivals = []  # time.monotonic() as each request's head was whole
        self._lock = threading.Lock()
        self._listener = loopback.Listener(self._serve, port=port, backlog=64, threaded=True)
        self.port = self._listener.port

    def _serve(self, conn):
        conn.settimeout(10.0)
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        data = b""
        while not self._listener.stopping.is_set():
            try:
                while b"\r\n\r\n" not in data:
                    chunk = conn.recv(4096)
                    if not chunk:
                        return
                    data += chunk
            except OSError:
                return
            head, _, data = data.partition(b"\r\n\r\n")
            with self._lock:
                self.requests.append(head)
                self.arrivals.append(time.monotonic())
            close = (b"\r\nconnection: close" in head.lower() or
                     head.split(b"\r\n", 1)[0].endswith(b"HTTP/1.0"))
            get = not head.startswith(b"HEAD ")
            status = self.get_status if get else b"200 OK"
            date = email.utils.formatdate(time.time() + self.offset_s, usegmt=True)
            conn.sendall(b"HTTP/1.1 " + status + b"\r\nDate: " + date.encode("ascii") +
                         b"\r\nContent-Type: text/html\r\nContent-Length: %d\r\n"
                         % len(self.page) +
                         (b"Connection: close\r\n" if close else b"") + b"\r\n" +
                         (self.page if get else b""))
            if close:
                return

    def close(self):
        self._listener.close()
