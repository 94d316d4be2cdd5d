"""A loopback relay between the program and the time server that can do
what anyone on the path could: pass the page on, pass it on with its count
moved, or answer a request with a page it kept from an earlier one."""

import re

import loopback

COUNT = re.compile(rb"parseFloat\((-?\d+)\)\)")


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
        self._listener = loopback.Listener(self._relay)
        self.port = self._listener.port

    def _relay(self, conn):
        conn.settimeout(10)
        request = loopback.read_head(conn)
        if b"\r\n\r\n" not in request:
            return  # the client went before its request was whole
        self.requests.append(request)
        if self.mode == "replay" and self.last_page is not None:
            conn.sendall(self.last_page)
            return
        reply = loopback.fetch(self.upstream_port, request)
        if self.mode == "shift":
            reply = COUNT.sub(lambda m: b"parseFloat(%d))" % (int(m.group(1)) + 1), reply,
                              count=1)
        else:
            self.last_page = reply
        conn.sendall(reply)

    def close(self):
        self._listener.close()
