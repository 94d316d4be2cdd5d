"""A web server without the time page as the time source: its Date header
and the search below its second, end to end under Wine.

Wine refuses a clock change of more than half a second and says by how much
(`err:sync:NtSetSystemTime not allowed: difference N ms`, N the new time
less the real clock): a server whose Date runs a known offset off the real
clock shows how exactly the program would have set it."""

import os
import re
import time
import unittest

import harness
import peer
import proxies
import test_zelvane
from date_server import DateServer

DIFFERENCE = re.compile(r"err:sync:NtSetSystemTime not allowed: difference (-?\d+) ms")
WINDOW = re.compile("the Date header of localhost \\(\u00b1(\\d+) ms\\)")


class DateHeaderTest(test_zelvane.ProgramTest):
    locale = "en_US.UTF-8"

    def date_server(self, offset_s, port):
        """A server without the time page: GET gets 404, HEAD 200."""
        server = DateServer(offset_s, port)
        self.addCleanup(server.close)
        self.addCleanup(lambda: harness.log("--- Date server: %d requests\n%s" % (
            len(server.requests), b"\n".join(server.requests[:3]).decode("ascii", "replace"))))
        return server

    def port_80(self):
        if test_zelvane.time_server_host() != "localhost":
            self.skipTest("the time server host is not localhost")
        if os.geteuid() != 0:
            self.skipTest("a server on port 80 needs root")
        if peer.accepts(80):
            self.skipTest("something else listens on 127.0.0.1:80")
        return 80

    def sync(self):
        """/sync with Wine's refusals shown: the exit code, the line, and the
        difference Wine refused, if it did."""
        result = self.session.wine([self.exe, "/sync"], env={"WINEDEBUG": "-all,err+sync"})
        stdout = result.stdout.decode("utf-8", "replace")
        stderr = result.stderr.decode("utf-8", "replace")
        harness.log("zelvane.exe /sync -> %d %r\n%s" % (result.returncode, stdout, stderr))
        found = DIFFERENCE.search(stderr)
        return result.returncode, stdout, int(found.group(1)) if found else None

    def assert_set_within(self, offset_s, tolerance_ms, server):
        """The change Wine refused is the server's offset, within the window
        the line names, and that within the tolerance. On a machine many
        times oversubscribed the loopback round trips grow to tens of ms and
        the window with them: the window must then still hold the offset."""
        start = time.monotonic()
        code, line, difference = self.sync()
        took = time.monotonic() - start
        self.assertIsNotNone(difference, "Wine refused nothing: %r" % line)
        window = WINDOW.search(line)
        self.assertTrue(window, line)
        window_ms = int(window.group(1))
        off_ms = abs(difference - offset_s * 1000)
        # Within the goal, or, where long round trips made the window wider,
        # within the window (both figures are whole milliseconds).
        self.assertLessEqual(off_ms, max(tolerance_ms, window_ms + 2),
                             "set %d ms off the real clock, the server's Date runs %d ms, the "
                             "window named %d ms" % (difference, offset_s * 1000, window_ms))
        if window_ms > tolerance_ms:
            harness.log("window %d ms: round trips were long (load %s)"
                        % (window_ms, os.getloadavg()))
        self.assertEqual(code, 2, line)
        self.assertLessEqual(len(server.requests), 16)
        self.assertLess(took, 15.0)

    def test_direct_to_port_80_by_name(self):
        port = self.port_80()
        self.session.reg_add({"UseProxy": "0", "GMT+": str(self.zone), "SummerTime": "0"})
        for offset_s in (2.3, -1.7):
            with self.subTest(offset_s=offset_s):
                server = self.date_server(offset_s, port)
                try:
                    self.assert_set_within(offset_s, 20, server)
                    # The page's request, then the search's: HEAD, past any cache.
                    self.assertTrue(server.requests[0].startswith(b"GET /time/"))
                    self.assertTrue(server.requests[1].startswith(b"HEAD /time/"))
                    self.assertIn(b"\r\nCache-Control: no-cache", server.requests[1])
                finally:
                    server.close()
        # 240 ms behind: within what Wine takes, so the clock is set.
        server = self.date_server(-0.24, port)
        program = self.start()
        waited = program.drive("click", "Button2", "wait", "form", harness.DONE, check=False)
        r = program.drive("get", "form", "get", "Edit1", "no-msgbox")
        self.assertEqual(waited.returncode, 0, "the caption reads %r, the result line %r"
                         % (r["form"], r["Edit1"]))
        self.assertEqual(program.close(), 0)

    def test_a_close_while_the_search_waits_ends_it(self):
        """The window closed while the search waits for its next instant:
        the exchange ends as at a close during a read, with no request after
        it and no clock set (Wine would have said by how much it refused a
        change to a Date 2.3 s ahead), and the program ends at once."""
        server = self.date_server(2.3, 0)
        program = self.start(**self.proxy_to(server.port))
        program.drive("click", "Button2", "wait", "form", harness.CONNECTED)
        # The search has begun with its first HEAD.
        deadline = time.monotonic() + 10.0
        while not any(r.startswith(b"HEAD ") for r in server.requests):
            self.assertLess(time.monotonic(), deadline, "no HEAD: %r" % server.requests)
            time.sleep(0.01)
        first_head = time.monotonic()
        # The close is posted without waiting, so that the time the driver
        # returns bounds the instant the program could first see it (the
        # driver's own start takes a few hundred milliseconds under Wine, in
        # which the search may well send the requests of a turn).
        program.drive("post-close")
        posted = time.monotonic()
        code = program.wait_end()
        took = time.monotonic() - posted
        harness.log("closed %.3f s after the first HEAD, the program ended %.3f s later"
                    % (posted - first_head, took))
        self.assertEqual(code, 0)
        # One request may have been on its way as the close came; none after.
        after = [r for r, t in zip(server.requests, server.arrivals) if t > posted]
        self.assertLessEqual(len(after), 1, server.requests)
        self.assertLess(took, 2.5)
        with open(program.log_path, "rb") as f:
            self.assertNotIn(b"NtSetSystemTime", f.read())

    def test_through_squids_plain_forward_port(self):
        # The absolute URI names localhost, port 80: the server has to be there.
        port = self.port_80()
        if not proxies.binary(proxies.Squid.name):
            self.skipTest("squid is not installed (scripts/setup.sh installs it)")
        server = self.date_server(1.5, port)
        squid = proxies.Squid(self.session.work_dir)
        self.addCleanup(lambda: harness.log(squid.logs()))
        self.addCleanup(squid.close)
        self.session.reg_add(self.proxy_to(squid.port))
        self.assert_set_within(1.5, 30, server)
        # Every request of the search went through squid, none from a cache.
        log = squid.access_log()
        self.assertRegex(log, r" TCP_MISS/404 \d+ GET http://localhost/time/")
        self.assertRegex(log, r" TCP_MISS/200 \d+ HEAD http://localhost/time/")
        self.assertNotRegex(log, r"_HIT/")

    def test_through_squid_asking_who_you_are(self):
        # squid with basic_ncsa_auth wants the credential on every request:
        # the search's HEADs carry the stored one, as the page's GET did.
        port = self.port_80()
        if not proxies.binary(proxies.Squid.name):
            self.skipTest("squid is not installed (scripts/setup.sh installs it)")
        server = self.date_server(1.5, port)
        squid = proxies.Squid(self.session.work_dir, basic_users={"alice": "s3cret"})
        self.addCleanup(lambda: harness.log(squid.logs()))
        self.addCleanup(squid.close)
        self.session.reg_add(self.proxy_to(squid.port))
        result = self.session.wine([os.environ["ZELVANE_ORACLE"], "credset",
                                    "Zelvane/127.0.0.1:%d" % squid.port, "alice",
                                    "s3cret".encode().hex()])
        self.assertEqual(result.returncode, 0, result.stderr)
        # What each request carried is the point here; how exactly the
        # search sets the clock the tests above show. The exit code is 2
        # whether the search names a window (Wine refuses a Date 1.5 s ahead)
        # or, on a machine too busy for its requests to go when planned,
        # ends with no time.
        code, line, _ = self.sync()
        self.assertEqual(code, 2, line)
        log = squid.access_log()
        heads = re.findall(r" TCP_MISS/200 \d+ HEAD http://localhost/time/\S* (\S+) ", log)
        self.assertGreaterEqual(len(heads), 3, log)
        self.assertEqual(set(heads), {"alice"}, log)
        # The page's first request alone was refused.
        self.assertEqual(len(re.findall(r"TCP_DENIED/407", log)), 1, log)


if __name__ == "__main__":
    unittest.main()
