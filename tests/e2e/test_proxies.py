"""zelvane.exe under Wine in proxy mode against the proxies users run
(tinyproxy and squid from Debian's packages), each on 127.0.0.1 in front of
the time server on 127.0.0.1. The request stays in origin form, so which
proxies pass it on is what these tests show."""

import os
import re
import socket
import time
import unittest

import harness
import peer
import proxies
import test_zelvane

from harness import DONE

REQUEST_LINE = "GET /time/scripts/clock-8/runner.php?tz=europe_bucharest HTTP/1.1"


def localhost_has_ipv6():
    """Whether localhost resolves to ::1 here (as well): then a proxy that
    looks the name up may try [::1] first."""
    try:
        infos = socket.getaddrinfo("localhost", 80, socket.AF_INET6, socket.SOCK_STREAM)
    except socket.gaierror:
        return False
    return any(info[4][0] == "::1" for info in infos)


def ask(port, request):
    """Sends one request to 127.0.0.1:port and gives the reply's status line
    and its header lines."""
    with socket.create_connection(("127.0.0.1", port), timeout=10.0) as s:
        s.sendall(request)
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    lines = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
    return lines[0], lines[1:]


class Origin:
    """The time server behind the proxy: the companion server when it is
    built, else the scripted peer with the current instant."""

    def __init__(self, test, port=0):
        if peer.timeserver_path():
            more = ["[::1]:%d" % port] if port and localhost_has_ipv6() else []
            self.server = test.time_server(port, more)
            self.good, self.port = None, self.server.port
        else:
            self.good = peer.Good()
            scripted = peer.ScriptedPeer(self.good, port)
            test.addCleanup(scripted.close)
            self.scripted, self.port = scripted, scripted.port
        harness.log("time server on 127.0.0.1:%d" % self.port)

    def requests(self):
        """How many time requests reached it."""
        if self.good is None:
            return proxies.read_text(self.server.log_path).count('"%s" 200' % REQUEST_LINE)
        return sum(r.startswith(REQUEST_LINE.encode("ascii") + b"\r\n")
                   for r in self.scripted.requests)

    def result_lines(self, before_ms, after_ms):
        """The result lines that the instant it sent, advanced to the set, can give."""
        if self.good is not None:
            return test_zelvane.result_lines(self.good.sent_ms, after_ms)
        return test_zelvane.result_lines(before_ms, after_ms)


class ProxyTest(test_zelvane.ProgramTest):
    def proxy(self, kind, **options):
        """Starts the proxy (skipping the test when it is not installed) and
        has its logs shown with the test's transcript."""
        if not proxies.binary(kind.name):
            self.skipTest("%s is not installed (scripts/setup.sh installs it)" % kind.name)
        started = kind(self.session.work_dir, **options)
        self.addCleanup(lambda: harness.log(started.logs()))
        self.addCleanup(started.close)
        harness.log("%s on 127.0.0.1:%d" % (kind.name, started.port))
        return started

    def origin_on_port_80(self):
        """The time server on 127.0.0.1:80, for a proxy that takes the
        destination from the request (the name localhost, port 80); the test
        is skipped where that cannot be."""
        if test_zelvane.time_server_host() != "localhost":
            self.skipTest("the time server host is not localhost")
        if os.geteuid() != 0:
            self.skipTest("the time server on port 80 needs root")
        if peer.accepts(80):
            self.skipTest("something else listens on 127.0.0.1:80")
        return Origin(self, port=80)

    def set_the_clock_through(self, port, origin):
        """One click with the proxy fields at 127.0.0.1:port: the clock is set
        from the time server's page."""
        program = self.start(**self.proxy_to(port))
        before_ms = int(time.time() * 1000)
        waited = program.drive("click", "Button2", "wait", "form", DONE, check=False)
        after_ms = int(time.time() * 1000)
        r = program.drive("get", "form", "get", "Edit1", "no-msgbox")
        self.assertEqual(waited.returncode, 0, "the caption reads %r, the result line %r; "
                         "Wine said: %r" % (r["form"], r["Edit1"],
                                            proxies.read_text(program.log_path)[-2000:]))
        self.assertRegex(r["Edit1"], r"^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d$")
        self.assertIn(r["Edit1"], origin.result_lines(before_ms, after_ms))
        self.assertEqual(origin.requests(), 1)
        return program


class TinyproxyTest(ProxyTest):
    def test_forward_mode_takes_the_destination_from_the_host_line(self):
        # "Host: localhost" names port 80: the time server has to be there.
        origin = self.origin_on_port_80()
        tiny = self.proxy(proxies.Tinyproxy)
        self.set_the_clock_through(tiny.port, origin)
        log = tiny.access_log()
        self.assertIn("Request (file descriptor", log)
        self.assertIn(REQUEST_LINE, log)
        self.assertIn("trans Host GET http://localhost:80/time/scripts/clock-8/runner.php", log)

        # Its filter lets it reach localhost and 127.0.0.1 only.
        status, _ = ask(tiny.port, b"GET / HTTP/1.1\r\nHost: 127.0.0.2\r\n"
                                   b"Connection: close\r\n\r\n")
        self.assertEqual(status, "HTTP/1.1 403 Filtered")
        self.assertEqual(origin.requests(), 1)

    def test_reverse_path_passes_the_request_to_the_time_server(self):
        origin = Origin(self)
        tiny = self.proxy(proxies.Tinyproxy, reverse_to=origin.port)
        self.set_the_clock_through(tiny.port, origin)
        log = tiny.access_log()
        self.assertIn(REQUEST_LINE, log)
        self.assertRegex(log, r'Established connection to host "127\.0\.0\.1"')


class SquidTest(ProxyTest):
    def test_accel_port_passes_the_request_to_the_time_server(self):
        origin = Origin(self)
        squid = self.proxy(proxies.Squid, accel_to=origin.port)
        self.set_the_clock_through(squid.port, origin)
        self.assertRegex(squid.access_log(),
                         r" 127\.0\.0\.1 TCP_MISS/200 \d+ GET "
                         r"http://localhost/time/scripts/clock-8/runner\.php\S* "
                         r"- FIRSTUP_PARENT/127\.0\.0\.1 ")

    def test_plain_forward_port_takes_the_second_request_in_absolute_form(self):
        # The absolute URI names localhost, port 80: the time server has to be there.
        origin = self.origin_on_port_80()
        squid = self.proxy(proxies.Squid)
        # Why a second request: a forward port wants the absolute URI and
        # refuses the origin form.
        status, headers = ask(squid.port, test_zelvane.expected_request())
        self.assertEqual(status, "HTTP/1.1 400 Bad Request")
        self.assertIn("X-Squid-Error: ERR_INVALID_URL 0", headers)

        program = self.set_the_clock_through(squid.port, origin)
        log = squid.access_log()
        # The one time request that reached the server is the second.
        self.assertRegex(log, r" 127\.0\.0\.1 NONE_NONE/400 \d+ GET "
                              r"/time/scripts/clock-8/runner\.php\S* - HIER_NONE/- ")
        self.assertRegex(log, r" 127\.0\.0\.1 TCP_MISS/200 \d+ GET "
                              r"http://localhost/time/scripts/clock-8/runner\.php\S* "
                              r"- HIER_DIRECT/(127\.0\.0\.1|::1) ")
        # Ours and the one asked above (the start-up probe asks for another path).
        self.assertEqual(len(re.findall(r"NONE_NONE/400 \d+ GET /time/", log)), 2)

        # Its access rules let it reach localhost and 127.0.0.1 only.
        status, _ = ask(squid.port, b"GET http://127.0.0.2:%d/ HTTP/1.1\r\n"
                                    b"Host: 127.0.0.2\r\nConnection: close\r\n\r\n"
                        % origin.port)
        self.assertEqual(status, "HTTP/1.1 403 Forbidden")
        self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    unittest.main()
