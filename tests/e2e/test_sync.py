"""zelvane.exe /sync end to end: one exchange with the stored settings and no
window, its exit code, its console line and its event, under Wine against
peers on loopback; and the usage box of /? and of an unknown switch.

Wine's event log calls are stubs that accept every event and write its text
to the eventlog debug channel (trace for information, warn for a warning,
err for an error), so the event is read from there; calls of SetLocalTime
are read from Wine's relay trace."""

import os
import re
import tempfile
import time
import unittest

import harness
import peer
import test_zelvane

EVENT_SOURCE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Zelvane"
DEBUG_KEY = r"HKCU\Software\Wine\Debug"
LINE = re.compile(r"\AZelvane: (?P<text>[ -~]*)\r\n\Z")
TIMES = (r"(?P<old>\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) -> "
         r"(?P<new>\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}), change (?P<change>[+-]?\d+) ms")
DAY_MS = 86400000

# Event types and the debug class Wine writes each one with.
INFORMATION, WARNING, ERROR = 4, 2, 1
CLASS_OF_TYPE = {INFORMATION: "trace", WARNING: "warn", ERROR: "err"}


def local_text(ms):
    """The local time of the instant ms as the line writes it."""
    t = time.localtime(ms // 1000)
    return time.strftime("%Y-%m-%d %H:%M:%S", t) + ".%03d" % (ms % 1000)


def parse_local(text):
    """Milliseconds since 1970 of a local time in the line's form."""
    seconds = time.mktime(time.strptime(text[:19], "%Y-%m-%d %H:%M:%S"))
    return int(seconds) * 1000 + int(text[20:])


class Run:
    """One run of zelvane.exe: exit code, console output, and what Wine's
    traces show of the events and of SetLocalTime."""

    def __init__(self, result):
        self.code = result.returncode
        self.stdout = result.stdout.decode("utf-8")
        trace = result.stderr.decode("utf-8", "replace")
        self.events = []  # (type, id, debug class, text)
        calls = re.findall(r"fixme:advapi:ReportEventW \(\w+,0x(\w+),0x\w+,0x(\w+),", trace)
        texts = re.findall(r"(\w+):eventlog:ReportEventW L\"(.*)\"\r?$", trace, re.M)
        for (kind, ident), (cls, text) in zip(calls, texts):
            self.events.append((int(kind, 16), int(ident, 16), cls, text))
        self.set_local_time_calls = len(re.findall(r"Call KERNEL32\.SetLocalTime\(", trace))

    def line(self):
        match = LINE.match(self.stdout)
        if not match:
            raise AssertionError("not one line: %r" % self.stdout)
        return match.group("text")


class SyncTest(test_zelvane.ProgramTest):
    locale = "en_US.UTF-8"

    def setUp(self):
        super().setUp()
        # Every call of SetLocalTime shows in the relay trace.
        self.session.reg_add({"RelayInclude": "kernel32.SetLocalTime;kernelbase.SetLocalTime"},
                             key=DEBUG_KEY)

    def run_program(self, *args):
        result = self.session.wine([self.exe] + list(args),
                                   env={"WINEDEBUG": "+eventlog,fixme+advapi,trace+relay"})
        run = Run(result)
        harness.log("zelvane.exe %s -> %d %r events %r SetLocalTime x%d" % (
            " ".join(args), run.code, run.stdout, run.events, run.set_local_time_calls))
        return run

    def assert_one_event(self, run, event_type, event_id):
        """The line went to the event log as one event of that type and id."""
        self.assertEqual(run.events, [(event_type, event_id, CLASS_OF_TYPE[event_type],
                                       run.line())])

    def test_good_exchange_sets_the_clock_and_reports_it(self):
        good = None
        if peer.timeserver_path():
            port = self.time_server().port
        else:
            good = peer.Good()
            port = self.scripted_peer(good).port
        self.session.reg_add(self.proxy_to(port))

        before_ms = int(time.time() * 1000)
        run = self.run_program("/sync")
        after_ms = int(time.time() * 1000)

        self.assertEqual(run.code, 0, run.stdout)
        match = re.fullmatch(r"Clock set from 127\.0\.0\.1: " + TIMES + r"\.", run.line())
        self.assertTrue(match, run.line())
        old_ms, new_ms = parse_local(match["old"]), parse_local(match["new"])
        self.assertEqual(int(match["change"]), new_ms - old_ms)
        # Wine sets only a time within half a second of the real clock.
        self.assertLess(abs(new_ms - old_ms), 1000)
        self.assertTrue(before_ms - 1000 <= old_ms <= after_ms + 1000, match["old"])
        if good:
            # The page's instant advanced by the time its reply took: never
            # before the page was written, never after the run ended.
            self.assertTrue(good.sent_ms <= new_ms <= after_ms,
                            (local_text(good.sent_ms), match["new"], local_text(after_ms)))
        self.assertEqual(run.set_local_time_calls, 2)  # the second pins the zone's bias
        self.assert_one_event(run, INFORMATION, 1)

        # The source is registered with the program as its message file.
        result = self.session.wine(["reg", "query", EVENT_SOURCE_KEY])
        self.assertEqual(result.returncode, 0, "the event source key is missing")
        values = dict(re.findall(r"^\s+(\w+)\s+(REG_\w+\s+.*?)\s*$",
                                 result.stdout.decode("utf-8", "replace"), re.M))
        windows_exe = "Z:" + os.path.abspath(self.exe).replace("/", "\\")
        self.assertEqual(values.get("EventMessageFile"), "REG_EXPAND_SZ    " + windows_exe)
        self.assertEqual(values.get("TypesSupported"), "REG_DWORD    0x7")

    def test_failures_give_their_exit_code_line_and_event(self):
        scripted = self.scripted_peer()
        nothing = peer.refusing_port(self)
        cases = [
            # name, settings, behaviour, exit code, line (a pattern), event type, id
            ("nothing listening", self.proxy_to(nothing), None, 1,
             r"No connection to 127\.0\.0\.1; the clock was not changed\.", WARNING, 2),
            ("port text not a number", dict(self.proxy_to(scripted.port), Port="abc"), None, 3,
             r"The stored settings cannot be used: 'abc' is not a valid integer value; the "
             r"clock was not changed\.", ERROR, 4),
            ("closed without a byte", self.proxy_to(scripted.port), peer.CloseSilently(), 2,
             r"The exchange with 127\.0\.0\.1 failed: empty reply; the clock was not "
             r"changed\.", ERROR, 3),
            ("no time marker", self.proxy_to(scripted.port), peer.Page(peer.NO_MARKER), 2,
             r"The exchange with 127\.0\.0\.1 failed: no time in the reply; the clock was not "
             r"changed\.", ERROR, 3),
            ("count not a number", self.proxy_to(scripted.port), peer.Page(peer.NOT_A_NUMBER), 2,
             r"The exchange with 127\.0\.0\.1 failed: '12ab' is not a valid floating point "
             r"value; the clock was not changed\.", ERROR, 3),
        ]
        for name, settings, behaviour, code, line, event_type, event_id in cases:
            with self.subTest(name):
                if behaviour:
                    scripted.behaviour = behaviour
                self.session.reg_add(settings)
                run = self.run_program("/sync")
                self.assertEqual(run.code, code, run.stdout)
                self.assertRegex(run.line(), r"\A" + line + r"\Z")
                self.assert_one_event(run, event_type, event_id)
                self.assertEqual(run.set_local_time_calls, 0)

    def test_a_page_a_day_off_is_refused_before_the_clock_is_touched(self):
        made_ms = peer.now_ms()
        day_ahead = peer.Page(peer.page(str(made_ms + DAY_MS)))
        scripted = self.scripted_peer(day_ahead)
        self.session.reg_add(self.proxy_to(scripted.port))

        run = self.run_program("/sync")
        ran_ms = peer.now_ms() - made_ms
        self.assertEqual(run.code, 2, run.stdout)
        match = re.fullmatch(r"Time from 127\.0\.0\.1 refused: " + TIMES +
                             r", more than the bound of 54000 s \(/maxchange\); the clock was "
                             r"not changed\.", run.line())
        self.assertTrue(match, run.line())
        # A day, less the page's age when it was asked for, plus the program's
        # estimate of the way back: off by no more than the whole run took.
        self.assertLessEqual(abs(int(match["change"]) - DAY_MS), ran_ms)
        self.assertEqual(run.set_local_time_calls, 0)
        self.assert_one_event(run, WARNING, 5)

        # With the bound lifted (or wide enough) the time reaches SetLocalTime,
        # which Wine refuses for a change of more than half a second.
        for bound in ("/maxchange:0", "/maxchange:90000"):
            with self.subTest(bound):
                run = self.run_program("/sync", bound)
                self.assertEqual(run.code, 2, run.stdout)
                self.assertRegex(run.line(), r"\AThe exchange with 127\.0\.0\.1 failed: the clock "
                                 r"refused the new time(: this account lacks the right to set it)? \(" + TIMES + r"\); the clock was not "
                                 r"changed\.\Z")
                self.assertEqual(run.set_local_time_calls, 1)
                self.assert_one_event(run, ERROR, 3)

        run = self.run_program("/sync", "/maxchange:3600")
        self.assertEqual(run.code, 2)
        self.assertIn("more than the bound of 3600 s", run.line())
        self.assertEqual(run.set_local_time_calls, 0)

    def answer_usage_box(self, *args):
        """Starts zelvane.exe with the arguments, answers its message box;
        gives the box and the exit code."""
        with tempfile.TemporaryFile(dir=self.session.work_dir) as out:
            process = self.session.start([self.exe] + list(args), out)
            try:
                result = self.session.wine([self.driver, "--timeout",
                                            str(harness.DRIVER_TIMEOUT_MS), "lone-msgbox"])
                box = harness.DriverResult(result.returncode, result.stdout.decode("utf-8"),
                                           result.stderr.decode("utf-8", "replace"))
                self.assertEqual(box.returncode, 0, box.stderr)
                process.wait(harness.WINE_STEP_S)
                out.seek(0)
                return box, process.returncode, out.read()
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait(10)

    def test_usage_box_for_help_and_for_an_unknown_switch(self):
        for args, code, first in [(["/?"], 0, "zelvane.exe"), (["/HELP"], 0, "zelvane.exe"),
                                  (["/synch"], 3, 'Cannot use "/synch".'),
                                  (["/sync", "/maxchange:soon"], 3,
                                   'Cannot use "/maxchange:soon".')]:
            with self.subTest(" ".join(args)):
                box, exit_code, stdout = self.answer_usage_box(*args)
                self.assertEqual(exit_code, code)
                self.assertEqual(box["msgbox.caption"], "Zelvane")
                text = box["msgbox.text"]
                self.assertEqual(text.split("\n")[0], first)
                self.assertIn("/sync [/maxchange:SECONDS]", text)
                self.assertEqual(box["msgbox.icon"], "1")
                self.assertEqual(stdout, b"", "no console line without /sync")


if __name__ == "__main__":
    unittest.main()
