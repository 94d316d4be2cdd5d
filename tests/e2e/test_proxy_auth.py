"""The proxies of the networks the program serves, end to end under Wine:
the proxy the Internet settings name, taken on a first start by the window
and by /sync."""

import os
import re
import struct
import time

import harness
import proxies
import test_sync
import test_zelvane

from harness import DONE

# The time server's access log lags its replies by a few hundred ms at most.
LOG_WAIT_S = 5.0
INTERNET_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


def connection_settings(flags, server, bypass=""):
    """Connections\\DefaultConnectionSettings as the Internet Options write
    it: version, change counter, flags, then the proxy, bypass and script
    texts each after its length, then fields the program does not read."""
    blob = struct.pack("<III", 0x46, 1, flags)
    for text in (server, bypass, ""):
        blob += struct.pack("<I", len(text)) + text.encode("ascii")
    return blob + bytes(32)


class InternetSettingsTest(test_sync.SyncTest):
    def zone_only(self):
        """The zone and summer box stored, no proxy setting."""
        stored = self.proxy_to(0)
        for name in ("UseProxy", "Proxy", "Port"):
            del stored[name]
        return stored

    def reg(self, *args):
        result = self.session.wine(["reg"] + list(args) + ["/f"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def assert_requests_seen(self, server, count):
        """The time server logged that many time requests. Its access log is
        written by a thread of its own a little after each reply."""
        deadline = time.monotonic() + LOG_WAIT_S
        while True:
            seen = proxies.read_text(server.log_path).count("GET /time/")
            if seen >= count or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(seen, count)

    def test_first_start_takes_the_proxy_windows_knows(self):
        # The time server is the proxy (it answers on any port), never on
        # port 80, so an exchange that went straight to the time server's
        # name would not reach it.
        server = self.time_server()
        self.session.reg_add(self.zone_only())
        # The values form, http= entry among others; the bypass list misses
        # the time server ("localhost").
        self.reg("add", INTERNET_KEY, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1")
        self.reg("add", INTERNET_KEY, "/v", "ProxyServer", "/t", "REG_SZ", "/d",
                 "https=127.0.0.1:1;http=127.0.0.1:%d;ftp=127.0.0.1:2" % server.port)
        self.reg("add", INTERNET_KEY, "/v", "ProxyOverride", "/t", "REG_SZ", "/d", "*.corp")
        program = self.start()
        r = program.drive("checked", "CheckBox1", "get", "Edit2", "get", "Edit3",
                          "visible", "Edit2", "click", "Button2", "wait", "form", DONE)
        self.assertEqual((r["CheckBox1.checked"], r["Edit2"], r["Edit3"], r["Edit2.visible"]),
                         ("1", "127.0.0.1", str(server.port), "1"))
        self.assert_requests_seen(server, 1)
        program.end()

        # "<local>" covers the time server's dotless name: the fields, unticked.
        self.reg("add", INTERNET_KEY, "/v", "ProxyOverride", "/t", "REG_SZ", "/d", "<local>")
        program = self.start()
        r = program.drive("checked", "CheckBox1", "get", "Edit2")
        self.assertEqual((r["CheckBox1.checked"], r["Edit2"]), ("0", "127.0.0.1"))
        program.end()

        # /sync, from the connection blob (which wins over the values) in the
        # host:port form.
        self.reg("add", INTERNET_KEY, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0")
        self.reg("add", INTERNET_KEY + r"\Connections", "/v", "DefaultConnectionSettings",
                 "/t", "REG_BINARY", "/d",
                 connection_settings(0x03, "127.0.0.1:%d" % server.port, "*.corp").hex())
        run = self.run_program("/sync")
        self.assertEqual(run.code, 0, run.stdout)
        self.assert_requests_seen(server, 2)


def hex_text(text):
    return text.encode("utf-8").hex()


class ProxyLoginTest(test_sync.SyncTest):
    """Proxies that ask who the user is: real squid with basic_ncsa_auth in
    front of the time server."""

    def oracle(self, *args):
        result = self.session.wine([os.environ["ZELVANE_ORACLE"]] + list(args))
        self.assertEqual(result.returncode, 0, "oracle %r: %r" % (args, result.stderr))

    def squid_with_alice(self):
        """squid asking for alice's password, in front of the time server on
        127.0.0.1:80, and the program's settings pointing at it; the
        credential's target name."""
        if not proxies.binary("squid"):
            self.skipTest("squid is not installed")
        if test_zelvane.time_server_host() != "localhost" or os.geteuid() != 0:
            self.skipTest("the time server cannot be on localhost:80 here")
        self.time_server(80)
        squid = proxies.Squid(self.session.work_dir, basic_users={"alice": "s3cret"})
        self.addCleanup(squid.close)
        self.addCleanup(lambda: harness.log(squid.logs()))
        self.session.reg_add(self.proxy_to(squid.port))
        return squid, "Zelvane/127.0.0.1:%d" % squid.port

    def test_squid_basic_refused_and_stored_credentials(self):
        squid, target = self.squid_with_alice()

        # A wrong stored credential: /sync ends with 4 after one try of it.
        self.oracle("credset", target, "alice", "wrong".encode().hex())
        run = self.run_program("/sync")
        self.assertEqual(run.code, 4, run.stdout)
        self.assertRegex(run.line(), r"^The proxy 127\.0\.0\.1 wants a user name and "
                                     r"password: it refused")
        self.assert_one_event(run, test_sync.ERROR, 6)
        denied = re.findall(r"TCP_DENIED/407 \d+ GET http://localhost/time/", squid.access_log())
        self.assertEqual(len(denied), 2, squid.access_log())

        # The right one: the clock is set, and squid names the user.
        self.oracle("credset", target, "alice", "s3cret".encode().hex())
        run = self.run_program("/sync")
        self.assertEqual(run.code, 0, run.stdout)
        self.assertRegex(squid.access_log(), r"TCP_MISS/200 \d+ GET http://localhost/time/\S* "
                                             r"alice HIER_DIRECT")
