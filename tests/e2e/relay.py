"""A loopback relay between the program and the time server that can do
what anyone on the path could: pass the page on, pass it on with its count
moved, or answer a request with a page it kept from an earlier one."""

import re
import socket
import threading

COUNT = re.compile(rb"parseFloat\((-?\d+)\)\)")


def read_request(conn):
    """The request's head, up to its blank line (the program sends no body)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def fetch(port, request):
    """The time server's whole reply to one request (it closes after it)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as upstream:
        upstream.sendall(request)
        reply = b""
        while True:
            chunk = upstream.recv(65536)
            if not chunk:
                return reply
            reply += chunk


class Relay:
    """Listens on 127.0.0.1 (.port) and relays each connection to the time
    server at upstream_port, as .mode says: "pass", "shift" (the count one
    millisecond later, the rest as sent) or "replay" (the last page passed,
    without asking the server). .requests has every request received."""

    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.mode = "pass"
        self.requests = []
        self.last_page = None
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop.is_set():
            try:
                conn, _ = self._listener.accept()
            except socket.timeout:
                continue
            with conn:
                conn.settimeout(10)
                try:
                    self._relay(conn)
                except OSError:
                    pass

    def _relay(self, conn):
        request = read_request(conn)
        self.requests.append(request)
        if self.mode == "replay" and self.last_page is not None:
            conn.sendall(self.last_page)
            return
        reply = fetch(self.upstream_port, request)
        if self.mode == "shift":
            reply = COUNT.sub(lambda m: b"parseFloat(%d))" % (int(m.group(1)) + 1), reply,
                              count=1)
        else:
            self.last_page = reply
        conn.sendall(reply)

    def close(self):
        self._stop.set()
        self._thread.join(5)
        self._listener.close()
