"""A proxy that asks who you are with NTLM, end to end under Wine: the
program's own SSPI calls through Wine's NTLM (Samba's ntlm_auth behind it)
against a test proxy that checks the NTLMv2 response against a known
password (ntlm_proxy.py), with the credentials typed in the Windows
credential dialog as the driver drives it; and the test proxy's own NTLM
checked against published vectors first."""

import os
import re
import time
import unittest

import harness
import ntlm
import proxies
import test_sync

from harness import DONE, FAILED

USER, DOMAIN, PASSWORD = "alice", "CORP", "s3cret"
WANTS_LOGIN = "Прокси-сервер требует имя пользователя и пароль"
LOG_WAIT_S = 10.0


class NtlmOracleTest(unittest.TestCase):
    """The test proxy's MD4 and NTLMv2 check against the vectors RFC 1320
    and MS-NLMP publish: a proxy that computed them wrong would refuse the
    right password, or pass a wrong one."""

    def test_md4_and_the_ntlmv2_proof_match_the_published_vectors(self):
        rfc1320 = [
            (b"", "31d6cfe0d16ae931b73c59d7e0c089c0"),
            (b"a", "bde52cb31de33e46245e05fbdbd6fb24"),
            (b"abc", "a448017aaf21d8525fc10ae87aa6729d"),
            (b"message digest", "d9130a8164549fe818874806e1c7014b"),
            (b"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"),
            (b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
             "043f8582f241db351ce627e153e7f0e4"),
            (b"1234567890" * 8, "e33b4ddc9c38f2199c3e7b164fcc0536"),
        ]
        for data, digest in rfc1320:
            self.assertEqual(ntlm.md4(data).hex(), digest, data)
        # MS-NLMP's examples (4.2.2.1.2, 4.2.4.1.1): user "User", domain
        # "Domain", password "Password".
        self.assertEqual(ntlm.nt_hash("Password").hex(), "a4f49c406510bdcab6824ee7c30fd852")
        self.assertEqual(ntlm.ntowf_v2("Password", "User", "Domain").hex(),
                         "0c868a403bfd7a93a3001ef22ef02e3f")
        # Its NTLMv2 response (4.2.4.2.2): the client's blob (time 0, client
        # challenge aa..., the server's and the domain's names) and the
        # NTProofStr it publishes, under the server challenge 0123456789abcdef.
        names = ntlm._av_pair(ntlm.AV_NB_DOMAIN, "Domain") + \
            ntlm._av_pair(ntlm.AV_NB_COMPUTER, "Server") + bytes(4)
        blob = bytes([1, 1]) + bytes(14) + bytes.fromhex("aa" * 8) + bytes(4) + names + bytes(4)
        response = bytes.fromhex("68cd0ab851e51c96aabc927bebef6a1c") + blob
        challenge = bytes.fromhex("0123456789abcdef")
        rows = [
            ("Password", "User", "Domain", True),
            ("password", "User", "Domain", False),
            ("Password", "Other", "Domain", False),
            ("Password", "User", "Elsewhere", False),
        ]
        for password, user, domain, proves in rows:
            self.assertEqual(ntlm.check_ntlmv2(response, challenge, password, user, domain), proves,
                             (password, user, domain))
        # An NTLMv1 response (24 bytes) proves nothing here.
        self.assertFalse(ntlm.check_ntlmv2(response[:24], challenge, "Password", "User", "Domain"))


class NtlmProxyTest(test_sync.SyncTest):
    """The window behind the NTLM test proxy, with no stored credential:
    the credential dialog, a wrong password, Cancel, the right password
    without and with "remember", and then a click and /sync with the
    remembered one. Wine's credui stores a remembered generic credential
    once CredUIConfirmCredentialsW says the proxy took it, and neither a
    refused one nor one whose box was cleared."""

    def setUp(self):
        super().setUp()
        self.server = self.time_server()
        self.proxy = proxies.NtlmProxy(self.session.work_dir, self.server.port, USER, DOMAIN,
                                       PASSWORD)
        self.addCleanup(self.proxy.close)
        self.addCleanup(lambda: harness.log(self.proxy.logs()))
        self.target = "Zelvane/127.0.0.1:%d" % self.proxy.port
        self.session.reg_add(self.proxy_to(self.proxy.port))

    def stored(self):
        """The credential the store holds for the proxy: (user, password) or
        None."""
        result = self.session.wine([os.environ["ZELVANE_ORACLE"], "credget", self.target])
        if result.returncode != 0:
            return None
        values = dict(line.split("=", 1) for line in result.stdout.decode().split())
        return (bytes.fromhex(values["user"]).decode(), bytes.fromhex(values["password"]).decode())

    def proxy_lines(self, pattern, count):
        """The proxy's log lines that match, once there are count of them."""
        deadline = time.monotonic() + LOG_WAIT_S
        while True:
            found = re.findall(pattern, self.proxy.output(), re.M)
            if len(found) >= count or time.monotonic() > deadline:
                return found
            time.sleep(0.05)

    def test_typed_credentials_through_wines_own_sspi(self):
        program = self.start()
        login = DOMAIN + "\\" + USER

        # A wrong password, "remember" ticked: refused, and not remembered.
        r = program.drive("click", "Button2", "cred-dialog")
        self.assertEqual(r["cred.caption"], "Zelvane")
        controls = [value for key, value in r.lines if key.startswith("cred.control")]
        message = "Прокси-сервер 127.0.0.1:%d требует имя пользователя и пароль" % self.proxy.port
        self.assertTrue(any(c.endswith(" " + message) for c in controls), controls)
        r = program.drive("cred-fill", login, "wrong", "cred-remember", "1", "cred-press", "ok",
                          "wait", "form", FAILED, "get", "Edit1")
        self.assertEqual(r["Edit1"], WANTS_LOGIN)
        self.assertEqual(self.proxy_lines(r"refused (\S+)$", 1), [login])
        self.assertIsNone(self.stored())

        # Cancel: the same outcome, nothing sent for it.
        r = program.drive("click", "Button2", "cred-press", "cancel", "wait", "form", FAILED,
                          "get", "Edit1")
        self.assertEqual(r["Edit1"], WANTS_LOGIN)

        # The right password, "remember" cleared: taken, and not remembered.
        r = program.drive("click", "Button2", "cred-fill", login, PASSWORD, "cred-remember", "0",
                          "cred-press", "ok", "wait", "form", DONE)
        self.assertEqual(self.proxy_lines(r"authenticated (\S+)$", 1), [login])
        self.assertIsNone(self.stored())

        # Again, remembered: the handshake's NEGOTIATE and
        # AUTHENTICATE on one connection (the proxy refuses an AUTHENTICATE on
        # any other), the page passed on, and the credential stored.
        r = program.drive("click", "Button2", "cred-fill", login, PASSWORD, "cred-remember", "1",
                          "cred-press", "ok", "wait", "form", DONE)
        self.assertEqual(self.proxy_lines(r"authenticated (\S+)$", 2), [login] * 2)
        self.assertEqual(self.stored(), (login, PASSWORD))

        # The next click takes the remembered credential: no dialog.
        program.drive("click", "Button2")
        self.assertEqual(len(self.proxy_lines(r"authenticated", 3)), 3)
        program.drive("wait", "form", DONE, "no-cred-dialog")
        program.end()
        # And so does /sync, as the same user.
        run = self.run_program("/sync")
        self.assertEqual(run.code, 0, run.stdout)

        log = self.proxy.output()
        authenticated = re.findall(r"connection (\d+) authenticated", log)
        self.assertEqual(len(authenticated), 4, log)
        for number in authenticated:
            self.assertIn("connection %s negotiate" % number, log)
        # The time server writes its access log a little after each reply.
        deadline = time.monotonic() + LOG_WAIT_S
        while proxies.read_text(self.server.log_path).count("GET /time/") < 4 \
                and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(proxies.read_text(self.server.log_path).count("GET /time/"), 4)
