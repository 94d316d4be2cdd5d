"""scripts/release.sh end to end: both release files are made, with the
contents a user needs; the package passes lintian; zelvane.exe is signed when
a certificate is given (a throwaway self-signed one made here)."""

import gzip
import os
import re
import subprocess
import tempfile
import unittest
import zipfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RELEASE = os.path.join(SOURCE_DIR, "scripts", "release.sh")
STEP_S = 900

EXPECTED_DEB_FILES = {
    "./etc/default/zelvane-timeserver",
    "./lib/systemd/system/zelvane-timeserver.service",
    "./usr/bin/zelvane-timeserver",
    "./usr/share/doc/zelvane-timeserver/changelog.gz",
    "./usr/share/doc/zelvane-timeserver/copyright",
    "./usr/share/lintian/overrides/zelvane-timeserver",
    "./usr/share/man/man1/zelvane-timeserver.1.gz",
}


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(Zelvane VERSION (\S+)", f.read()).group(1)


def run(args, **kwargs):
    return subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=STEP_S, **kwargs)


class ReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="zelvane-release-")
        cls.version = project_version()
        # Kept between runs of the tests, so that the builds are incremental.
        cls.build_root = os.environ.get("ZELVANE_RELEASE_BUILD_ROOT",
                                        os.path.join(cls.work.name, "build"))
        key = os.path.join(cls.work.name, "key.pem")
        cls.cert = os.path.join(cls.work.name, "cert.pem")
        made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=Zelvane release test", "-keyout", key, "-out", cls.cert])
        assert made.returncode == 0, made.stdout
        cls.signed = cls.release("signed", ZELVANE_SIGN_CERT=cls.cert, ZELVANE_SIGN_KEY=key)
        cls.unsigned = cls.release("unsigned")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    @classmethod
    def release(cls, name, **env):
        dist = os.path.join(cls.work.name, name)
        result = run([RELEASE], env=dict(os.environ, ZELVANE_BUILD_ROOT=cls.build_root,
                                         ZELVANE_DIST=dist, ZELVANE_JOBS="8", **env))
        output = result.stdout.decode("utf-8", "replace")
        return {"code": result.returncode, "output": output,
                "zip": os.path.join(dist, "zelvane-%s-win32.zip" % cls.version),
                "deb": os.path.join(dist, "zelvane-timeserver_%s_amd64.deb" % cls.version)}

    def setUp(self):
        for made in (self.signed, self.unsigned):
            self.assertEqual(made["code"], 0, made["output"][-3000:])

    def test_zip_holds_the_program_and_a_crlf_readme(self):
        with zipfile.ZipFile(self.unsigned["zip"]) as z:
            self.assertEqual(sorted(z.namelist()), ["README.txt", "zelvane.exe"])
            readme = z.read("README.txt")
            exe = z.read("zelvane.exe")
        self.assertTrue(readme.startswith(b"\xef\xbb\xbf"), "UTF-8 byte-order mark")
        self.assertEqual(readme.count(b"\n"), readme.count(b"\r\n"), "a bare line feed")
        self.assertTrue(readme.endswith(b"\r\n"))
        text = readme.decode("utf-8-sig")
        for part in ("Zelvane %s" % self.version, "Get & Set", "Готово!",
                     r"HKEY_CURRENT_USER\SOFTWARE\Zelvane\Options", "Proxies", "/sync",
                     "/maxchange:SECONDS", "schtasks /create", "/sc hourly /rl highest"):
            self.assertIn(part, text)
        self.assertNotIn("@VERSION@", text)
        self.assertEqual(exe[:2], b"MZ")
        # The size it is shipped at stays within its budget of 320 KB.
        self.assertLessEqual(len(exe), 320 * 1024, "zelvane.exe is %d bytes" % len(exe))
        # The version resource carries the same version (UTF-16 in the file).
        self.assertIn(self.version.encode("utf-16-le"), exe)

    def verify(self, zip_path):
        with tempfile.TemporaryDirectory() as tmp:
            with zipfile.ZipFile(zip_path) as z:
                z.extract("zelvane.exe", tmp)
            return run(["osslsigncode", "verify", "-CAfile", self.cert,
                        "-in", os.path.join(tmp, "zelvane.exe")])

    def test_program_is_signed_only_when_a_certificate_is_given(self):
        signed = self.verify(self.signed["zip"])
        self.assertEqual(signed.returncode, 0, signed.stdout.decode("utf-8", "replace"))
        self.assertIn(b"Zelvane release test", signed.stdout)
        unsigned = self.verify(self.unsigned["zip"])
        self.assertNotEqual(unsigned.returncode, 0)
        self.assertIn(b"No signature found", unsigned.stdout)

    def test_package_contents_and_control_fields(self):
        deb = self.unsigned["deb"]
        listing = run(["dpkg-deb", "-c", deb]).stdout.decode()
        files = {}
        for line in listing.splitlines():
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            if not mode.startswith("d"):
                files[path] = (mode, owner)
        self.assertEqual(set(files), EXPECTED_DEB_FILES)
        self.assertEqual(files["./usr/bin/zelvane-timeserver"], ("-rwxr-xr-x", "root/root"))
        self.assertEqual(files["./etc/default/zelvane-timeserver"], ("-rw-r--r--", "root/root"))

        def field(name):
            return run(["dpkg-deb", "-f", deb, name]).stdout.decode().strip()

        self.assertEqual(field("Package"), "zelvane-timeserver")
        self.assertEqual(field("Version"), self.version)
        self.assertEqual(field("Architecture"), "amd64")
        self.assertRegex(field("Depends"), r"libc6 \(>= [\d.]+\)")
        self.assertRegex(field("Depends"), r"libstdc\+\+6")
        conffiles = run(["dpkg-deb", "-I", deb, "conffiles"]).stdout.decode()
        self.assertEqual(conffiles, "/etc/default/zelvane-timeserver\n")

    def test_lintian_has_nothing_left_to_say(self):
        output = self.unsigned["output"]
        lintian = output[output.index("== lintian"):]
        self.assertIsNone(re.search(r"^[EWIXP]: ", lintian, re.M), lintian)
        # And again here, pedantic tags included, overrides applied.
        result = run(["lintian", "--pedantic", "--display-info", self.unsigned["deb"]])
        tags = [line for line in result.stdout.decode().splitlines()
                if re.match(r"^[EWIXP]: ", line)]
        self.assertEqual(tags, [])

    def test_installed_files_work_together(self):
        with tempfile.TemporaryDirectory() as root:
            extracted = run(["dpkg-deb", "-x", self.unsigned["deb"], root])
            self.assertEqual(extracted.returncode, 0, extracted.stdout)
            server = os.path.join(root, "usr/bin/zelvane-timeserver")
            version = run([server, "--version"])
            self.assertEqual(version.stdout.decode(), "zelvane-timeserver %s\n" % self.version)

            with open(os.path.join(root, "lib/systemd/system/zelvane-timeserver.service")) as f:
                unit = f.read()
            settings = {}
            for line in unit.splitlines():
                if "=" in line and not line.startswith("#"):
                    key, _, value = line.partition("=")
                    settings.setdefault(key, []).append(value)
            self.assertEqual(settings["ExecStart"],
                             ["/usr/bin/zelvane-timeserver $ZELVANE_TIMESERVER_OPTIONS"])
            self.assertEqual(settings["EnvironmentFile"], ["-/etc/default/zelvane-timeserver"])
            self.assertEqual(settings["DynamicUser"], ["yes"])
            self.assertEqual(settings["User"], ["zelvane-timeserver"])
            self.assertEqual(settings["CapabilityBoundingSet"], ["CAP_NET_BIND_SERVICE"])
            self.assertEqual(settings["AmbientCapabilities"], ["CAP_NET_BIND_SERVICE"])
            self.assertEqual(settings["NoNewPrivileges"], ["yes"])

            # The unit's fallback options are those of the shipped file, and
            # the server accepts them.
            with open(os.path.join(root, "etc/default/zelvane-timeserver")) as f:
                default = re.search(r'^ZELVANE_TIMESERVER_OPTIONS="(.*)"$', f.read(), re.M)
            self.assertTrue(default)
            self.assertEqual(settings["Environment"],
                             ['"ZELVANE_TIMESERVER_OPTIONS=%s"' % default.group(1)])
            self.assertIn("--listen 0.0.0.0:80", default.group(1))

            man = os.path.join(root, "usr/share/man/man1/zelvane-timeserver.1.gz")
            with gzip.open(man, "rt", encoding="utf-8") as f:
                source = f.read()
            self.assertIn('"zelvane\\-timeserver %s"' % self.version, source)
            rendered = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", man],
                                      env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=STEP_S)
            self.assertEqual(rendered.stderr.decode("utf-8", "replace"), "", "groff warnings")
            page = rendered.stdout.decode("utf-8", "replace")
            for part in ("NAME", "zelvane-timeserver - serve the current time", "SYNOPSIS",
                         "OPTIONS", "--max-connections N", "EXIT STATUS", "FILES",
                         "/etc/default/zelvane-timeserver"):
                self.assertIn(part, page)
            self.assertNotIn("BENCHMARK", page)
            self.assertNotIn("```", page)


if __name__ == "__main__":
    unittest.main()
