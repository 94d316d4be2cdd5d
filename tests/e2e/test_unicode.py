"""zelvane.exe in five locales and with texts beyond any one code page, each
compared with what Windows itself makes of the same thing in the same locale
(zelvane-oracle.exe: GetDateFormatW, GetTimeFormatW, FormatMessageW, the
wide registry calls). Each test method runs in its own prefix and locale."""

import os
import time
import unittest

import harness
import peer
from harness import CONNECTED, DONE
from test_zelvane import HOLD_S, ProgramTest

# The locale of each test method (Wine takes it from LC_ALL alone).
LOCALES = {
    "test_result_line_ru_RU": "ru_RU.UTF-8",  # code page 1251, 24-hour clock
    "test_result_line_en_US": "en_US.UTF-8",  # 1252, AM/PM behind the time
    "test_result_line_el_GR": "el_GR.UTF-8",  # 1253, Greek designators
    "test_result_line_ja_JP": "ja_JP.UTF-8",  # 932, double-byte
    "test_result_line_zh_CN": "zh_CN.UTF-8",  # 936, double-byte
    "test_receive_error_text_in_japanese": "ja_JP.UTF-8",
    "test_texts_beyond_the_code_page_round_trip": "ru_RU.UTF-8",
}

# Greek, Chinese, a Cyrillic letter and a character beyond U+FFFF: no single
# code page holds them all.
STORED_ADDRESS = "Ελληνικά·中文·Ё·\U0001F600"
TYPED_ADDRESS = "代理-χώρος-\U0001F310"


class UnicodeTest(ProgramTest):
    def setUp(self):
        self.locale = LOCALES[self._testMethodName]
        super().setUp()

    def oracle(self, *args):
        """Runs zelvane-oracle.exe in the test's session: {key: text}."""
        result = self.session.wine([os.environ["ZELVANE_ORACLE"]] + list(args))
        self.assertEqual(result.returncode, 0, "oracle %r: %r" % (args, result.stderr))
        values = {}
        for line in result.stdout.decode("ascii").splitlines():
            key, _, value = line.partition("=")
            values[key] = value if key in ("acp", "type") else bytes.fromhex(value).decode("utf-8")
        harness.log("oracle %s -> %r" % (" ".join(args), values))
        return values

    def check_result_line(self):
        good = peer.Good()
        scripted = self.scripted_peer(good)
        program = self.start(**self.proxy_to(scripted.port))
        r = program.drive("click", "Button2", "wait", "form", DONE, "get", "Edit1")
        done_ms = int(time.time() * 1000)
        self.assertIsNotNone(good.sent_ms, "the peer was never asked")
        # The program sets the page's instant advanced by the time the reply
        # took to arrive and be read, so the time set lies between the instant
        # the page carried and the moment the caption said done: as Windows
        # formats either of them in this locale, shifted by the zone chosen.
        shift_ms = (self.zone - 12) * 3600 * 1000
        candidates = [self.oracle("format", str(ms + shift_ms)) for ms in (good.sent_ms, done_ms)]
        self.assertIn(r["Edit1"], [w["date"] + " " + w["time"] for w in candidates])
        return r["Edit1"], candidates[0]

    def test_result_line_ru_RU(self):
        self.check_result_line()

    def test_result_line_en_US(self):
        self.check_result_line()

    def test_result_line_el_GR(self):
        line, windows = self.check_result_line()
        # Greek designators: the line ends in one of them, not in Cyrillic
        # letters read from code page 1253.
        self.assertIn(line.rsplit(" ", 1)[1], (windows["am"], windows["pm"]))
        self.assertFalse(line.isascii(), line)

    def test_result_line_ja_JP(self):
        self.check_result_line()

    def test_result_line_zh_CN(self):
        self.check_result_line()

    def test_receive_error_text_in_japanese(self):
        scripted = self.scripted_peer(peer.Reset(HOLD_S))
        program = self.start(**self.proxy_to(scripted.port))
        r = program.drive("click", "Button2", "wait", "form", CONNECTED, "msgbox")
        system = self.oracle("message", "10054")["text"]
        self.assertFalse(system.isascii(), "Wine has a Japanese text for 10054: %r" % system)
        # Cut at the end while the last character is a blank, a control
        # character or a full stop; the error display adds one full stop.
        while system and (ord(system[-1]) <= 32 or system[-1] == "."):
            system = system[:-1]
        self.assertEqual(r["msgbox.text"], "Error 10054 while receiving data: %s." % system)
        program.drive("no-msgbox")

    def test_texts_beyond_the_code_page_round_trip(self):
        self.oracle("regset", "Proxy", STORED_ADDRESS.encode("utf-8").hex())
        program = self.start()
        self.assertEqual(program.drive("get", "Edit2")["Edit2"], STORED_ADDRESS)

        program.drive("settext", "Edit2", TYPED_ADDRESS, "expect", "Edit2", TYPED_ADDRESS)
        self.assertEqual(program.close(), 0)
        stored = self.oracle("regget", "Proxy")
        self.assertEqual((stored["type"], stored["text"]), ("1", TYPED_ADDRESS))  # REG_SZ

        program = self.start()
        self.assertEqual(program.drive("get", "Edit2")["Edit2"], TYPED_ADDRESS)
        self.assertEqual(program.close(), 0)
        self.assertEqual(self.oracle("regget", "Proxy")["text"], TYPED_ADDRESS)


# The screen densities of Windows' usual scales: 100, 125, 150 and 200 %.
DENSITIES = (96, 120, 144, 192)
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
POLICY_KEY = r"HKLM\SOFTWARE\Policies\Zelvane"


class ScaleTest(ProgramTest):
    """Every text of the window drawn whole and with a glyph for each of its
    characters, in locales whose code page has no Cyrillic "MS Sans Serif"
    and at every usual density. One session per locale: Wine reads the
    density (LogPixels) when a program starts."""

    def setUp(self):
        self.locale = {"test_readable_en_US": "en_US.UTF-8",   # code page 1252
                       "test_readable_el_GR": "el_GR.UTF-8",   # 1253, Greek designators
                       "test_readable_ja_JP": "ja_JP.UTF-8"}[self._testMethodName]  # 932
        super().setUp()

    def check_every_density(self):
        scripted = self.scripted_peer(peer.Good())
        port = str(scripted.port)
        self.assertEqual(len(port), 5, "the widest port text is the case to show")
        fits, queries = {}, {}
        for dpi in DENSITIES:
            result = self.session.wine(["reg", "add", DESKTOP_KEY, "/v", "LogPixels",
                                        "/t", "REG_DWORD", "/d", str(dpi), "/f"])
            self.assertEqual(result.returncode, 0, result.stderr)
            program = self.start(**self.proxy_to(port))
            r = program.drive("screen-dpi", "click", "Button2", "wait", "form", DONE,
                              "get", "Edit1")
            self.assertEqual(r["screen.dpi"], str(dpi), "Wine took the density")
            fits[dpi] = program.drive("fit", check=False)
            # The time server's dialog, with the user's prompt and with the
            # longer one of a name an administrator set.
            queries[dpi] = [program.drive("time-server-item", "query-fit", check=False)]
            program.drive("query-press", "cancel")
            self.session.reg_add({"TimeServerHost": "time.corp.example"}, key=POLICY_KEY)
            queries[dpi].append(program.drive("time-server-item", "query-fit", check=False))
            program.drive("query-press", "cancel")
            self.session.wine(["reg", "delete", POLICY_KEY, "/f"])
            self.assertEqual(program.close(), 0)
        # Every control was measured, the result line with its date too.
        for dpi, r in fits.items():
            measured = {key[:-len(".fit")] for key in r.values if key.endswith(".fit")}
            self.assertEqual(len(measured), 8, (dpi, measured))
            self.assertNotEqual(r["Edit1.fit"].split()[0], "0x0", dpi)
        for dpi, (users, administrators) in queries.items():
            for r in (users, administrators):
                measured = {key[:-len(".fit")] for key in r.values if key.endswith(".fit")}
                self.assertEqual(measured, {"query.prompt", "query.edit", "query.ok",
                                            "query.cancel"}, dpi)
        failed = {dpi: r.stderr.strip() for dpi, r in fits.items() if r.returncode != 0}
        failed.update({(dpi, i): (r.stderr.strip(), {k: v for k, v in r.values.items()
                                                     if k.endswith(".fit")})
                       for dpi, pair in queries.items()
                       for i, r in enumerate(pair) if r.returncode != 0})
        self.assertEqual(failed, {})
        # The window grows with the density.
        widths = [int(fits[dpi]["CheckBox2.fit"].split()[2].split("x")[0]) for dpi in DENSITIES]
        self.assertTrue(all(a < b for a, b in zip(widths, widths[1:])), widths)
        self.assertGreater(widths[-1], 1.8 * widths[0], widths)

    def test_readable_en_US(self):
        self.check_every_density()

    def test_readable_el_GR(self):
        self.check_every_density()

    def test_readable_ja_JP(self):
        self.check_every_density()


if __name__ == "__main__":
    unittest.main()
