"""zelvane.exe end to end: the real program under Wine, its window driven
through messages, its peers on loopback. Each test method runs in its own
copy of the booted prefix (CTest runs one method per test)."""

import datetime
import os
import shutil
import time
import unittest
import zoneinfo

import harness
import peer
import proxies
import timeserver_process

from harness import CONNECTED, DONE, FAILED, NO_NETWORK, PLEASE_WAIT, SUMMER_TIME

# What the result line says when the clock setter is refused for want of the
# right (Wine reports its refusal of a change over 0.5 s that way).
NO_RIGHT = "Нет прав на установку времени: запустите от имени администратора"

WS_SYSMENU = 0x00080000
WS_THICKFRAME = 0x00040000
WS_MINIMIZEBOX = 0x00020000
WS_MAXIMIZEBOX = 0x00010000

# How long the scripted peer holds its answer back, so that the caption of a
# connected exchange can be seen before the reply ends it.
HOLD_S = 1.5


def time_server_host():
    return os.environ.get("ZELVANE_TIME_SERVER_HOST", "localhost")


def expected_request():
    return (b"GET /time/scripts/clock-8/runner.php?tz=europe_bucharest HTTP/1.1\r\n"
            b"Host: " + time_server_host().encode("ascii") + b"\r\nConnection: close\r\n\r\n")


def ru_result_line(ms):
    """The result line for the instant ms in the Russian locale."""
    return time.strftime("%d.%m.%Y %H:%M:%S", time.localtime(ms // 1000))


def first_start_zone(standard_bias_s, daylight_now):
    """The zone list's index and the summer box of a first start: the
    Windows zone when it is a whole number of hours within 12 of UTC."""
    if standard_bias_s % 3600 or abs(standard_bias_s) > 12 * 3600:
        return 12, "0"
    return 12 - standard_bias_s // 3600, "1" if daylight_now else "0"


def result_lines(first_ms, last_ms, line=None):
    """The result lines of every instant from first_ms to last_ms: the clock
    is set to the page's instant advanced to the moment of the set."""
    line = line or ru_result_line
    return {line(ms) for ms in list(range(first_ms, last_ms, 500)) + [last_ms]}


def en_result_line(ms):
    """The result line for the instant ms in the US English locale."""
    t = time.localtime(ms // 1000)
    hour = t.tm_hour % 12 or 12
    return "%d/%d/%d %d:%02d:%02d %s" % (t.tm_mon, t.tm_mday, t.tm_year, hour, t.tm_min,
                                         t.tm_sec, "AM" if t.tm_hour < 12 else "PM")


class ProgramTest(unittest.TestCase):
    locale = "ru_RU.UTF-8"

    def setUp(self):
        self.exe = os.environ["ZELVANE_EXE"]
        self.driver = os.environ["ZELVANE_DRIVER"]
        # A display of its own: focus and activation belong to the X server,
        # and a window that another test shows on a shared one can take them.
        xvfb = harness.Xvfb()
        self.addCleanup(xvfb.close)
        display = xvfb.display
        work = os.path.join(os.environ["ZELVANE_E2E_WORK"], self.id().split(".", 1)[1])
        shutil.rmtree(work, ignore_errors=True)
        self.session = harness.WineSession(os.path.join(work, "wineprefix"), work,
                                           locale=self.locale, display=display,
                                           copy_from=os.environ["ZELVANE_BASE_PREFIX"])
        self.addCleanup(self.session.close)
        self.zone = harness.zone_index_of_host()

    def start(self, **stored):
        """Stores the given values, then starts the program and waits for its
        window."""
        if stored:
            self.session.reg_add(stored)
        program = harness.Program(self.session, self.exe, self.driver)
        self.addCleanup(program.end)
        return program

    def time_server(self, port=0, more=(), args=()):
        """The companion time server for this test, on 127.0.0.1 (and the
        further addresses in more), with further arguments args, its access
        log in the test's transcript."""
        server = timeserver_process.TimeServer(peer.timeserver_path(),
                                               os.path.join(self.session.work_dir,
                                                            "timeserver.log"), port, more, args)
        self.addCleanup(server.close)
        self.addCleanup(lambda: harness.log("--- time server log\n" +
                                            proxies.read_text(server.log_path)))
        return server

    def scripted_peer(self, behaviour=None):
        p = peer.ScriptedPeer(behaviour)
        self.addCleanup(p.close)
        return p

    def proxy_to(self, port):
        """Stored settings that send the exchange to a loopback peer. The zone
        is the host's offset now, its summer hour included, so the summer box
        is stored unticked: left unstored, a first start ticks it while summer
        time is in force and the hour would count twice."""
        return {"UseProxy": "1", "Proxy": "127.0.0.1", "Port": str(port), "GMT+": str(self.zone),
                "SummerTime": "0"}


class StartTest(ProgramTest):
    def test_first_start_with_nothing_stored(self):
        program = self.start()
        r = program.drive("get", "form", "get", "app", "get", "Edit1", "get", "Button2",
                          "get", "CheckBox2", "checked", "CheckBox1", "checked", "CheckBox2",
                          "get", "ComboBox1", "index", "ComboBox1", "visible", "CheckBox1",
                          "visible", "Edit2", "visible", "Edit3", "visible", "Label1",
                          "limit", "Edit2", "limit", "Edit3", "focus", "rect", "form",
                          "style", "form", "screen")
        self.assertEqual(r["form"], "Zelvane")
        self.assertEqual(r["app"], "Zelvane")
        self.assertEqual(r["Edit1"], "")
        self.assertEqual(r["Button2"], "Get && Set")
        self.assertEqual(r["CheckBox2"], SUMMER_TIME)
        # The zone of Windows (which follows this host's), "GMT+0" on a UTC host.
        zone, summer = first_start_zone(time.timezone, time.localtime().tm_isdst > 0)
        self.assertEqual((r["CheckBox1.checked"], r["CheckBox2.checked"]), ("0", summer))
        self.assertEqual(r["ComboBox1.index"], str(zone))
        self.assertEqual(r["ComboBox1"], "GMT%+d" % (zone - 12))
        self.assertEqual(r["CheckBox1.visible"], "1")
        self.assertEqual([r[k + ".visible"] for k in ("Edit2", "Edit3", "Label1")], ["0"] * 3)
        self.assertEqual(r["focus"], "Button2")
        # A host name fits the proxy address.
        self.assertEqual((r["Edit2.limit"], r["Edit3.limit"]), ("255", "5"))

        self.assertEqual(r["form.client"], "306 85")
        style = int(r["form.style"], 16)
        self.assertTrue(style & WS_SYSMENU)
        # Fixed size, and no minimize or maximize button.
        self.assertFalse(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), hex(style))

        # Centred by the default formula, each half taken on its own.
        left, top, right, bottom = map(int, r["form.rect"].split())
        screen_w, screen_h = map(int, r["screen"].split())
        self.assertEqual(left, screen_w // 2 - (right - left) // 2)
        self.assertEqual(top, screen_h // 2 - (bottom - top) // 2)

        # Loading creates nothing; the key comes at the first close.
        self.assertIsNone(self.session.reg_query())

    def test_first_start_takes_the_windows_zone(self):
        # Wine's zone follows TZ of the program's own process. Kolkata is
        # UTC+5:30, not in the list; Sydney and New York have summer time
        # in force half the year each.
        zones = ["Europe/Moscow", "America/Bogota", "Asia/Kolkata", "Australia/Sydney",
                 "America/New_York"]
        for tz in zones:
            with self.subTest(tz):
                now = datetime.datetime.now(zoneinfo.ZoneInfo(tz))
                standard = now.utcoffset() - now.dst()
                zone, summer = first_start_zone(-int(standard.total_seconds()), bool(now.dst()))
                self.session.env["TZ"] = tz
                program = self.start()
                r = program.drive("index", "ComboBox1", "checked", "CheckBox2")
                self.assertEqual((r["ComboBox1.index"], r["CheckBox2.checked"]),
                                 (str(zone), summer))
                program.end()
        # What is stored is read as ever, whatever the zone.
        program = self.start(**{"GMT+": "20", "SummerTime": "0"})
        r = program.drive("index", "ComboBox1", "checked", "CheckBox2")
        self.assertEqual((r["ComboBox1.index"], r["CheckBox2.checked"]), ("20", "0"))

    def test_proxy_fields_follow_the_box(self):
        program = self.start()
        fields = ("Edit2", "Edit3", "Label1")

        def visibility():
            r = program.drive(*[a for f in fields for a in ("visible", f)])
            return [r[f + ".visible"] for f in fields]

        program.drive("tick", "CheckBox1", "1")
        self.assertEqual(visibility(), ["1"] * 3)
        r = program.drive("get", "Edit2", "get", "Edit3", "get", "Label1")
        self.assertEqual((r["Edit2"], r["Edit3"], r["Label1"]), ("10.10.2.3", "3128", "port:"))

        program.drive("settext", "Edit2", "127.0.0.9", "tick", "CheckBox1", "0")
        self.assertEqual(visibility(), ["0"] * 3)
        program.drive("tick", "CheckBox1", "1", "expect", "Edit2", "127.0.0.9")
        self.assertEqual(visibility(), ["1"] * 3)


class ExchangeTest(ProgramTest):
    def test_good_reply_sets_the_clock(self):
        if peer.timeserver_path():
            server = self.time_server()
            harness.log("time server on port %d" % server.port)
            port, good = server.port, None
        else:
            good = peer.Good(delay=HOLD_S)
            port = self.scripted_peer(good).port
        program = self.start(**self.proxy_to(port))

        before_ms = int(time.time() * 1000)
        program.drive("click", "Button2")
        if good:  # held by the peer: the caption stays while it waits
            program.drive("wait", "form", CONNECTED)
        r = program.drive("wait", "form", DONE, "get", "Edit1", "get", "app")
        after_ms = int(time.time() * 1000)
        self.assertEqual(r["app"], "Zelvane", "the taskbar button keeps the title")

        self.assertRegex(r["Edit1"], r"^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d$")
        if good:
            self.assertIsNotNone(good.sent_ms, "the peer was never asked")
            self.assertIn(r["Edit1"], result_lines(good.sent_ms, after_ms))
        else:
            self.assertIn(r["Edit1"], result_lines(before_ms, after_ms))

    def test_failed_exchanges_and_the_request(self):
        scripted = self.scripted_peer()
        program = self.start(**self.proxy_to(scripted.port))
        wrong_zone = (self.zone + 3) % 25
        cases = [
            # name, behaviour, zone, caption, Edit1, error box text (a pattern)
            ("closed without a byte", peer.CloseSilently(HOLD_S), None, FAILED, "", None),
            ("count not a number", peer.Page(peer.NOT_A_NUMBER, HOLD_S), None, CONNECTED,
             PLEASE_WAIT, r"\A'12ab' is not a valid floating point value\.\Z"),
            ("no time marker", peer.Page(peer.NO_MARKER, HOLD_S), None, FAILED, PLEASE_WAIT,
             None),
            # The system's text for the error, its full stop cut and one put back.
            ("reset while reading", peer.Reset(HOLD_S), None, CONNECTED, PLEASE_WAIT,
             r"\AError 10054 while receiving data: [^\r\n]*[^.\s]\.\Z"),
            # Wine sets only a time within half a second of the real one.
            # (and says so as it says for an account without the right).
            ("clock refused", peer.Good(HOLD_S), wrong_zone, FAILED, NO_RIGHT, None),
        ]
        for served, (name, behaviour, zone, caption, edit1, box) in enumerate(cases, 1):
            with self.subTest(name):
                scripted.behaviour = behaviour
                # Marks on both surfaces, so that no wait is met by a stale text.
                program.drive("settext", "form", "-", "settext", "Edit1", "typed",
                              "select", "ComboBox1", str(self.zone if zone is None else zone),
                              "click", "Button2", "wait", "form", CONNECTED)
                if box:
                    r = program.drive("msgbox")
                    self.assertEqual(r["msgbox.caption"], "Zelvane")
                    self.assertRegex(r["msgbox.text"], box)
                    self.assertEqual(r["msgbox.icon"], "1")
                r = program.drive("wait", "form", caption, "get", "Edit1", "no-msgbox")
                self.assertEqual(r["Edit1"], edit1)
                self.assertTrue(scripted.wait_requests(served))
                self.assertEqual(scripted.requests[-1], expected_request())

        with self.subTest("nothing listens on the port"):
            program.drive("settext", "form", "-", "settext", "Edit1", "typed",
                          "select", "ComboBox1", str(self.zone),
                          "settext", "Edit3", str(peer.refusing_port(self)), "click", "Button2",
                          "wait", "form", NO_NETWORK, "expect", "Edit1", "typed")

        # The port text goes through the one integer rule, and must be a port.
        for name, port_text in (("decimal port", str(scripted.port)),
                                ("hexadecimal port", "$%X" % scripted.port)):
            with self.subTest(name):
                good = peer.Good()
                scripted.behaviour = good
                r = program.drive("settext", "form", "-", "settext", "Edit3", port_text,
                                  "click", "Button2", "wait", "form", DONE, "get", "Edit1")
                self.assertIn(r["Edit1"], result_lines(good.sent_ms, int(time.time() * 1000)))
        with self.subTest("port above 16 bits"):
            served = len(scripted.requests)
            text = str(scripted.port + 65536)
            r = program.drive("settext", "form", "-", "settext", "Edit3", text,
                              "click", "Button2", "msgbox", "wait-enabled", "form",
                              "expect", "form", "-")
            self.assertEqual(r["msgbox.text"], "'%s' is not a valid integer value." % text)
            self.assertEqual(len(scripted.requests), served, "no connection for a bad port")
            program.drive("settext", "Edit3", str(scripted.port))

        with self.subTest("direct to the time server's port 80"):
            # Only a host name that stays on this machine is looked up for real.
            if time_server_host() != "localhost":
                self.skipTest("the time server host is not localhost")
            if peer.accepts(80):
                self.skipTest("something listens on 127.0.0.1:80 here")
            program.drive("settext", "form", "-", "tick", "CheckBox1", "0", "click", "Button2",
                          "wait", "form", NO_NETWORK)

    def test_close_during_an_exchange_saves_and_ends_after_it(self):
        good = peer.Good(delay=2 * HOLD_S)
        scripted = self.scripted_peer(good)
        program = self.start(**self.proxy_to(scripted.port))
        # The close waits in the queue until the receive loop lets messages
        # through; the exchange then finishes and the program ends.
        program.drive("click", "Button2", "wait", "form", CONNECTED)
        self.assertEqual(program.close(), 0)
        self.assertEqual(scripted.requests, [expected_request()])
        stored = self.session.reg_query()
        self.assertEqual(stored["Port"], ("REG_SZ", str(scripted.port)))
        self.assertEqual(len(stored), 7)

    def test_bad_port_text_shows_an_error_box(self):
        scripted = self.scripted_peer()
        program = self.start(**self.proxy_to(scripted.port))
        r = program.drive("settext", "Edit3", "abc", "click", "Button2", "msgbox")
        self.assertEqual(r["msgbox.caption"], "Zelvane")
        self.assertEqual(r["msgbox.text"], "'abc' is not a valid integer value.")
        self.assertEqual(r["msgbox.icon"], "1")
        # The box is modal to the whole program.
        self.assertEqual(r["form.enabled"], "0")

        r = program.drive("no-msgbox", "wait-enabled", "form", "get", "form", "get", "Edit1",
                          "focus")
        self.assertEqual((r["form"], r["Edit1"]), ("Zelvane", ""))
        self.assertEqual(r["focus"], "Button2", "the focus comes back where it was")
        self.assertEqual(scripted.requests, [], "the port is converted before any connection")

        good = peer.Good()
        scripted.behaviour = good
        r = program.drive("settext", "Edit3", str(scripted.port), "click", "Button2",
                          "wait", "form", DONE, "get", "Edit1")
        self.assertIn(r["Edit1"], result_lines(good.sent_ms, int(time.time() * 1000)))


class OnTimeTest(ProgramTest):
    """Wine takes a new time only within 0.5 s of the real clock: what is
    taken shows how close to the server's instant the program sets it."""

    def test_the_clock_is_set_to_the_servers_instant_now(self):
        scripted = self.scripted_peer()
        program = self.start(**self.proxy_to(scripted.port))
        cases = [
            # name, behaviour, caption, Edit1
            ("a page served 350 ms in the past", peer.Good(offset_ms=-350), DONE, None),
            ("a page served 600 ms in the future", peer.Good(offset_ms=600), FAILED, NO_RIGHT),
            # Ten reads with their pauses: 2 s before the clock is set.
            ("a 30 KB page", peer.Good(size=30 * 1024), DONE, None),
            ("a 30 KB page served 350 ms in the past",
             peer.Good(offset_ms=-350, size=30 * 1024), DONE, None),
        ]
        for name, behaviour, caption, edit1 in cases:
            with self.subTest(name):
                scripted.behaviour = behaviour
                start = time.monotonic()
                # The wait is for the final caption itself: "Подключено к" lasts
                # only as long as the exchange and a busy driver can miss it.
                waited = program.drive("settext", "form", "-", "click", "Button2",
                                       "wait", "form", caption, check=False)
                after_ms = int(time.time() * 1000)
                took = time.monotonic() - start
                r = program.drive("get", "form", "get", "Edit1", "no-msgbox")
                self.assertEqual(waited.returncode, 0, "%s after %.2f s: %r, %r"
                                 % (name, took, r["form"], r["Edit1"]))
                self.assertEqual(r["form"], caption)
                if edit1:
                    self.assertEqual(r["Edit1"], edit1)
                else:
                    # The page's instant advanced by at most what passed since.
                    self.assertIn(r["Edit1"], result_lines(behaviour.sent_ms,
                                                           after_ms + behaviour.offset_ms))
                if behaviour.size:
                    self.assertGreater(took, 1.9, "the reads of a 30 KB page take 2 s")


class BoundedTest(ProgramTest):
    """One deadline of 30 s for the whole exchange: neither a peer that
    trickles nor one that streams without end holds the window longer."""

    def run_against(self, behaviour):
        scripted = self.scripted_peer(behaviour)
        program = self.start(**self.proxy_to(scripted.port))
        start = time.monotonic()
        r = program.drive("click", "Button2", "wait", "form", CONNECTED,
                          "msgbox", timeout_ms=45000)
        took = time.monotonic() - start
        # The driver's own tick from posting the click to seeing the box: the
        # deadline as the user meets it, without the driver's start-up.
        seen = int(r["msgbox.after_click_ms"]) / 1000
        harness.log("the message box came %.2f s after the click (%.2f s with the driver)"
                    % (seen, took))
        self.assertEqual(r["msgbox.text"], "No complete reply within 30 seconds.")
        self.assertEqual(r["msgbox.caption"], "Zelvane")
        self.assertGreater(seen, 29.9)
        self.assertLess(seen, 31.0)
        r = program.drive("wait-enabled", "form", "get", "form", "get", "Edit1")
        self.assertEqual((r["form"], r["Edit1"]), (CONNECTED, PLEASE_WAIT))
        # The window is usable: the next exchange sets the clock.
        good = peer.Good()
        scripted.behaviour = good
        r = program.drive("settext", "form", "-", "click", "Button2", "wait", "form", DONE,
                          "get", "Edit1")
        self.assertIn(r["Edit1"], result_lines(good.sent_ms, int(time.time() * 1000)))
        self.assertEqual(program.close(), 0)

    def test_a_trickling_peer_ends_at_the_deadline(self):
        trickle = peer.Trickle()
        try:
            self.run_against(trickle)
        finally:
            if trickle.longest_pause_s is not None:
                harness.log("the longest pause between the trickle's bytes: %.0f ms"
                            % (trickle.longest_pause_s * 1000))

    def test_an_endless_stream_ends_at_the_deadline(self):
        stream = peer.Stream()
        self.run_against(stream)
        # The 200 ms pause after each 3 KB read holds the reply far below
        # the size cap in 30 s.
        harness.log("the stream sent %d bytes" % stream.sent)


class ProxyFieldsTest(ProgramTest):
    def test_host_name_and_time_server_host_from_the_registry(self):
        scripted = self.scripted_peer()
        program = self.start(**self.proxy_to(scripted.port))
        with self.subTest("the proxy given by a name"):
            good = peer.Good()
            scripted.behaviour = good
            r = program.drive("settext", "Edit2", "localhost", "settext", "form", "-",
                              "click", "Button2", "wait", "form", DONE, "get", "Edit1")
            self.assertIn(r["Edit1"], result_lines(good.sent_ms, int(time.time() * 1000)))
            self.assertEqual(scripted.requests[-1], expected_request())
        with self.subTest("the user's TimeServerHost, read at the click"):
            self.session.reg_add({"TimeServerHost": "time.home.example"})
            program.drive("settext", "form", "-", "click", "Button2", "wait", "form", DONE)
            self.assertIn(b"\r\nHost: time.home.example\r\n", scripted.requests[-1])
        with self.subTest("the administrator's policy wins"):
            self.session.reg_add({"TimeServerHost": "time.corp.example"},
                                 key=r"HKLM\SOFTWARE\Policies\Zelvane")
            program.drive("settext", "form", "-", "click", "Button2", "wait", "form", DONE)
            self.assertIn(b"\r\nHost: time.corp.example\r\n", scripted.requests[-1])
        # Never written: the close stores the seven values only.
        self.assertEqual(program.close(), 0)
        stored = self.session.reg_query()
        self.assertEqual(stored.pop("TimeServerHost"), ("REG_SZ", "time.home.example"))
        self.assertEqual(len(stored), 7)


class SettingsTest(ProgramTest):
    def test_saved_at_close_and_restored_at_the_next_start(self):
        program = self.start()
        program.drive("tick", "CheckBox1", "1", "tick", "CheckBox2", "1",
                      "settext", "Edit2", "127.0.0.1", "settext", "Edit3", "8080 ",
                      "select", "ComboBox1", "15")
        left, top, _, _ = program.drive("rect", "form")["form.rect"].split()
        self.assertEqual(program.close(), 0)

        stored = self.session.reg_query()
        self.assertEqual(stored, {
            "UseProxy": ("REG_SZ", "1"), "SummerTime": ("REG_SZ", "1"),
            "Proxy": ("REG_SZ", "127.0.0.1"), "Port": ("REG_SZ", "8080 "),
            "Top": ("REG_SZ", top), "Left": ("REG_SZ", left), "GMT+": ("REG_SZ", "15")})

        program = self.start()
        r = program.drive("checked", "CheckBox1", "checked", "CheckBox2", "get", "Edit2",
                          "get", "Edit3", "get", "ComboBox1", "index", "ComboBox1",
                          "visible", "Edit2", "visible", "Edit3", "visible", "Label1",
                          "rect", "form")
        self.assertEqual((r["CheckBox1.checked"], r["CheckBox2.checked"]), ("1", "1"))
        self.assertEqual((r["Edit2"], r["Edit3"]), ("127.0.0.1", "8080 "))
        self.assertEqual((r["ComboBox1"], r["ComboBox1.index"]), ("GMT+3", "15"))
        self.assertEqual([r[f + ".visible"] for f in ("Edit2", "Edit3", "Label1")], ["1"] * 3)
        self.assertEqual(r["form.rect"].split()[:2], [left, top])
        self.assertEqual(program.close(), 0)

    def test_failed_save_at_close_is_shown_once_and_the_program_ends(self):
        program = self.start(Port="8080")
        program.drive("deny-write", r"SOFTWARE\Zelvane\Options")
        r = program.drive("post-close", "msgbox")
        self.assertEqual(r["msgbox.text"], r"Failed to create key SOFTWARE\Zelvane\Options.")
        self.assertEqual(r["msgbox.caption"], "Zelvane")
        program.process.wait(harness.WINE_STEP_S)
        self.assertEqual(program.process.returncode, 0)

    def test_stored_position_a_long_address_and_a_zone_out_of_range(self):
        long_address = "0123456789.abcdefghij"
        program = self.start(Top="40", Left="30", Proxy=long_address, **{"GMT+": "99"})
        r = program.drive("rect", "form", "get", "ComboBox1", "index", "ComboBox1",
                          "get", "Edit2")
        self.assertEqual(r["form.rect"].split()[:2], ["30", "40"])
        self.assertEqual((r["ComboBox1"], r["ComboBox1.index"]), ("", "-1"))
        # The typing limit does not cut a stored text.
        self.assertEqual(r["Edit2"], long_address)
        self.assertEqual(program.close(), 0)
        stored = self.session.reg_query()
        self.assertEqual((stored["GMT+"], stored["Top"], stored["Left"]),
                         (("REG_SZ", "-1"), ("REG_SZ", "40"), ("REG_SZ", "30")))


class LayoutTest(ProgramTest):
    """Every text shows whole, measured by the driver with each control's own
    font (the fonts of the prefix: Wine's own, as on a Windows machine)."""

    def fit(self, program):
        return program.drive("fit", check=False)

    def test_every_text_fits_with_the_proxy_fields_and_a_result(self):
        good = peer.Good()
        scripted = self.scripted_peer(good)
        port = str(scripted.port)
        self.assertEqual(len(port), 5, "the widest port text is the case to show")
        program = self.start(**self.proxy_to(port))
        program.drive("click", "Button2", "wait", "form", DONE)
        r = self.fit(program)
        self.assertEqual(r.returncode, 0, r.stderr)
        # Every control was measured, the proxy fields and the result line too.
        measured = {key[:-len(".fit")] for key in r.values if key.endswith(".fit")}
        self.assertEqual(measured, {"Label1", "Button2", "Edit1", "CheckBox1", "Edit2", "Edit3",
                                    "CheckBox2", "ComboBox1"})
        self.assertNotEqual(r["Edit1.fit"].split()[0], "0x0", "the result line has a text")

    def test_a_wider_font_grows_the_layout(self):
        # Without Wine's fonts "MS Sans Serif" falls back to a wider Linux
        # font: the layout follows what that font measures, so every text
        # still fits, in a wider window.
        fonts = os.path.join(self.session.prefix, "drive_c", "windows", "Fonts")
        for name in os.listdir(fonts):
            os.remove(os.path.join(fonts, name))
        scripted = self.scripted_peer()
        program = self.start(**self.proxy_to(scripted.port))
        r = self.fit(program)
        self.assertEqual(r.returncode, 0, r.stderr)
        client_width = int(program.drive("rect", "form")["form.client"].split()[0])
        self.assertGreater(client_width, 306, "wider than the design")

    def test_the_check_sees_a_text_longer_than_its_field(self):
        scripted = self.scripted_peer()
        program = self.start(Proxy="proxy-with-a-long-name.example.org",
                             **{k: v for k, v in self.proxy_to(scripted.port).items()
                                if k != "Proxy"})
        r = self.fit(program)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr.split("texts cut:", 1)[1].split(), ["Edit2"])


class TimeServerDialogTest(ProgramTest):
    """"Сервер времени..." of the window's system menu: the web time server's
    name in a small dialog, stored in the user's settings unless an
    administrator set it."""

    def test_the_name_is_stored_and_an_administrators_is_read_only(self):
        program = self.start()
        layout = program.drive("rect", "form")["form.client"]
        r = program.drive("time-server-item", "query", "query-settext", "time.example.org",
                          "query-press", "ok")
        self.assertEqual((r["query.caption"], r["query.text"], r["query.readonly"],
                          r["query.cancel"]), ("Сервер времени", "", "0", "Отмена"))
        self.assertEqual(self.session.reg_query()["TimeServerHost"],
                         ("REG_SZ", "time.example.org"))

        r = program.drive("time-server-item", "query", "query-settext", "other.example.org",
                          "query-press", "cancel")
        self.assertEqual(r["query.text"], "time.example.org")
        self.assertEqual(self.session.reg_query()["TimeServerHost"],
                         ("REG_SZ", "time.example.org"))

        self.session.reg_add({"TimeServerHost": "time.corp.example"},
                             key=r"HKLM\SOFTWARE\Policies\Zelvane")
        r = program.drive("time-server-item", "query", "query-settext", "mine.example.org",
                          "query-press", "ok")
        self.assertEqual((r["query.text"], r["query.readonly"]), ("time.corp.example", "1"))
        self.assertIn("администратором", r["query.prompt"])
        self.assertEqual(self.session.reg_query()["TimeServerHost"],
                         ("REG_SZ", "time.example.org"))
        self.assertEqual(program.drive("rect", "form")["form.client"], layout)
        self.assertEqual(program.close(), 0)


class EnglishLocaleTest(ProgramTest):
    # Code page 1252: the Russian texts read right only if they reach the
    # windows as UTF-16.
    locale = "en_US.UTF-8"

    def test_russian_texts_read_as_utf16(self):
        good = peer.Good(delay=HOLD_S)
        scripted = self.scripted_peer(good)
        program = self.start(**self.proxy_to(peer.refusing_port(self)))
        r = program.drive("get", "CheckBox2", "click", "Button2", "wait", "form", NO_NETWORK)
        self.assertEqual(r["CheckBox2"], SUMMER_TIME)

        r = program.drive("settext", "Edit3", str(scripted.port), "click", "Button2",
                          "wait", "form", CONNECTED, "wait", "form", DONE, "get", "Edit1")
        self.assertIn(r["Edit1"], result_lines(good.sent_ms, int(time.time() * 1000),
                                               en_result_line))


if __name__ == "__main__":
    unittest.main()
