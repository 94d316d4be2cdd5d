"""What the loopback servers of the end-to-end tests and the benchmarks share:
a listener on 127.0.0.1 whose thread hands each connection it accepts to a
handler, the head of a request read up to its blank line, and one request's
whole reply from a server that closes after it."""

import socket
import threading


class Listener:
    """Listens on 127.0.0.1 (port 0: a free one, in .port) and calls
    handle(conn) for each connection, on the accepting thread or, with
    threaded, on a thread of the connection's own. close() stops accepting
    and waits for the threads."""

    def __init__(self, handle, port=0, backlog=8, threaded=False):
        self._handle = handle
        self._threaded = threaded
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", port))
        self._listener.listen(backlog)
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        self.stopping = threading.Event()
        self._lock = threading.Lock()
        self._threads = [threading.Thread(target=self._accept, daemon=True)]
        self._threads[0].start()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            if not self._threaded:
                self._serve(conn)
                continue
            t = threading.Thread(target=self._serve, args=(conn,), daemon=True)
            with self._lock:
                self._threads.append(t)
            t.start()

    def _serve(self, conn):
        with conn:
            try:
                self._handle(conn)
            except OSError:
                pass

    def close(self):
        self.stopping.set()
        with self._lock:
            threads = list(self._threads)
        for t in threads:
            t.join(5.0)
        self._listener.close()


def read_head(conn, limit=65536):
    """A request's head with its blank line, or what came before the peer
    closed, went quiet past the socket's time-out or passed the limit."""
    data = b""
    try:
        while b"\r\n\r\n" not in data and len(data) < limit:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return data


def fetch(port, request, timeout=10):
    """A loopback server's whole reply to one request that it closes after."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as upstream:
        upstream.sendall(request)
        reply = b""
        while True:
            chunk = upstream.recv(65536)
            if not chunk:
                return reply
            reply += chunk
