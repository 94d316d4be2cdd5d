"""Signed time end to end: the real program under Wine holding the time
server's public line in TimeServerKey, against the real time server with
its key, directly and through a relay that changes or replays the page."""

import os
import subprocess
import time

import harness
import peer
import relay
import test_zelvane
from harness import DONE, FAILED

NOT_SIGNED = "Страница не подписана заданным сервером времени"
BAD_KEY = "Значение TimeServerKey не является ключом сервера времени."


class SignedTimeTest(test_zelvane.ProgramTest):
    def make_key(self, name):
        """A fresh RSA key as the README says to make one; its path and the
        line the time server prints for it."""
        path = os.path.join(self.session.work_dir, name + ".pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                        "rsa_keygen_bits:2048", "-out", path],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        line = subprocess.run([peer.timeserver_path(), "--signing-key", path,
                               "--print-public-key"], check=True, stdout=subprocess.PIPE,
                              timeout=10).stdout.decode("ascii").strip()
        return path, line

    def click(self, program, caption):
        """One exchange; the caption and the result line after it."""
        waited = program.drive("settext", "form", "-", "click", "Button2",
                               "wait", "form", caption, check=False)
        r = program.drive("get", "form", "get", "Edit1", "no-msgbox")
        self.assertEqual(waited.returncode, 0, "%r, %r" % (r["form"], r["Edit1"]))
        return r["form"], r["Edit1"]

    # One session for every case: each Wine test costs the run seconds.
    def test_only_the_servers_page_for_this_request_sets_the_clock(self):
        key, line = self.make_key("server")
        _, other_line = self.make_key("other")
        server = self.time_server(args=["--signing-key", key])
        path = relay.Relay(server.port)
        self.addCleanup(path.close)
        program = self.start(**self.proxy_to(path.port), TimeServerKey=line)

        with self.subTest("the server's own line"):
            before = int(time.time() * 1000)
            caption, edit1 = self.click(program, DONE)
            self.assertIn(edit1, test_zelvane.result_lines(before, int(time.time() * 1000)))
            # A fresh nonce in the query of each request.
            self.assertRegex(path.requests[-1], rb"^GET [^ ]*\?tz=europe_bucharest&nonce="
                                                rb"[0-9a-f]{32} HTTP/1\.1\r\n")
            self.click(program, DONE)
            self.assertNotEqual(path.requests[-1], path.requests[-2])
        with self.subTest("the line of another key"):
            self.session.reg_add({"TimeServerKey": other_line})
            self.assertEqual(self.click(program, FAILED), (FAILED, NOT_SIGNED))
            self.session.reg_add({"TimeServerKey": line})
        with self.subTest("the count moved by one millisecond on the way"):
            # Wine would take a time 1 ms off; only the signature stops it.
            path.mode = "shift"
            self.assertEqual(self.click(program, FAILED), (FAILED, NOT_SIGNED))
        with self.subTest("a signed page replayed to the next request"):
            path.mode = "replay"
            self.assertEqual(self.click(program, FAILED), (FAILED, NOT_SIGNED))
        with self.subTest("a key text that is no key"):
            self.session.reg_add({"TimeServerKey": "not a key"})
            r = program.drive("settext", "form", "-", "click", "Button2", "msgbox")
            self.assertEqual(r["msgbox.text"], BAD_KEY)
        self.assertEqual(program.close(), 0)
        harness.log("requests relayed: %d" % len(path.requests))
