"""Runs zelvane.exe for real under Wine and drives it with zelvane-driver.exe.

Each session works in its own copy of a booted prefix with its own
wineserver; every process started here is ended by its PID, and the
wineserver by `wineserver -k` for that prefix only.
"""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)

OPTIONS_KEY = r"HKCU\SOFTWARE\Zelvane\Options"

# The program's own texts, as its windows show them.
CONNECTED = "Подключено к 127.0.0.1"
PLEASE_WAIT = "Ждите, идёт обмен данными..."
DONE = "Готово!"
NO_NETWORK = "Нет связи с сетью!"
FAILED = "Ошибка, ничего не получилось..."
SUMMER_TIME = "Летнее время (+1 час)"

# Bounds of the single steps; a test as a whole is bounded by CTest.
WINE_STEP_S = 60
DRIVER_TIMEOUT_MS = 15000


# The driver's transcript goes to stderr (CTest shows it when a test fails).
VERBOSE = True


def end_process(process, timeout_s):
    """Ends a child of ours by its PID if it still runs: SIGTERM, then SIGKILL
    after timeout_s."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout_s)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout_s)


def log(*parts):
    if VERBOSE:
        print(*parts, file=sys.stderr, flush=True)


def hex_text(text):
    """A driver TEXT argument: Wine cuts command-line bytes to 7 bits."""
    return "hex:" + text.encode("utf-8").hex()


def unescape(value):
    """Undoes the driver's escaping of control characters and backslashes."""
    out, i = [], 0
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value):
            n = value[i + 1]
            if n == "x":
                out.append(chr(int(value[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append({"\\": "\\", "r": "\r", "n": "\n", "t": "\t"}.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def zone_index_of_host():
    """The zone list index that matches the host's UTC offset now (Wine's
    prefix follows the host's zone): 12 is GMT+0."""
    offset_hours = round(time.localtime().tm_gmtoff / 3600)
    return max(0, min(24, 12 + offset_hours))


class Xvfb:
    """An X server of our own; it picks a free display number itself and
    tells us through a pipe (-displayfd), so parallel tests never collide."""

    def __init__(self, width=1024, height=768):
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 "%dx%dx24" % (width, height), "-nolisten", "tcp"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                pass_fds=(write_end,))
        finally:
            os.close(write_end)
        number = b""
        deadline = time.monotonic() + 10
        try:
            while time.monotonic() < deadline and not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], 0.2)
                if ready:
                    chunk = os.read(read_end, 16)
                    if not chunk:
                        break
                    number += chunk
        finally:
            os.close(read_end)
        if not number.strip().isdigit():
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def close(self):
        end_process(self.process, 5)


def make_prefix(prefix):
    """Boots a 32-bit prefix there unless one is ready (under a lock)."""
    subprocess.run([os.path.join(SOURCE_DIR, "cmake", "wine-prefix.sh"), prefix], check=True,
                   timeout=300)


def strip_zelvane_keys(prefix):
    """Removes the program's key from the prefix's user hive before its
    wineserver starts, so that a run begins with nothing stored even when the
    prefix it was copied from has been used."""
    path = os.path.join(prefix, "user.reg")
    with open(path, encoding="ascii", errors="surrogateescape") as f:
        lines = f.readlines()
    kept, skipping = [], False
    for line in lines:
        if line.startswith("["):
            skipping = line.lower().startswith("[software\\\\zelvane")
        if not skipping:
            kept.append(line)
    with open(path, "w", encoding="ascii", errors="surrogateescape") as f:
        f.writelines(kept)


# What Wine writes at offset 0x40 of the copies of its own DLLs that it puts
# in a prefix. Wine loads such a DLL from its own installation, never from
# the copy, and rewrites the copy only when a new Wine version updates the
# prefix.
_BUILTIN_MARK = b"Wine builtin DLL"


def copy_prefix(source, dest):
    """A copy of a booted prefix in which Wine's builtin DLLs (574 of its
    586 MB) are hard links to the source's: a session never writes them, and
    copying them in full for every test wrote some 15 GB per run, enough to
    keep the disk busy and to stall every program of the run that touched it
    (a proxy's log, a page fault, the clock's own setting). Everything else,
    the registry above all, is a copy of its own."""
    for directory, subdirs, files in os.walk(source):
        target = os.path.join(dest, os.path.relpath(directory, source))
        os.makedirs(target, exist_ok=True)
        for name in subdirs + files:
            path = os.path.join(directory, name)
            into = os.path.join(target, name)
            # os.walk lists a link to a folder among the folders but never
            # goes into it.
            if os.path.islink(path):
                os.symlink(os.readlink(path), into)
            elif name in files:
                with open(path, "rb") as f:
                    builtin = f.read(0x40 + len(_BUILTIN_MARK))[0x40:] == _BUILTIN_MARK
                if builtin:
                    os.link(path, into)
                else:
                    shutil.copy2(path, into, follow_symlinks=False)


class WineSession:
    """A prefix with a wineserver of its own: a fresh copy of a booted prefix
    (copy_from), or a prefix kept in place and made on first use."""

    def __init__(self, prefix, work_dir, locale=None, display=None, copy_from=None):
        self.work_dir = work_dir
        self.prefix = prefix
        self.copied = copy_from is not None
        os.makedirs(work_dir, exist_ok=True)
        if copy_from:
            make_prefix(copy_from)
            if os.path.exists(prefix):
                shutil.rmtree(prefix)
            copy_prefix(copy_from, prefix)
            strip_zelvane_keys(prefix)
        else:
            make_prefix(prefix)
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all")
        if locale:
            self.env["LC_ALL"] = locale
        if display:
            self.env["DISPLAY"] = display
        # One wineserver for the session, and Wine's services and its desktop
        # process (explorer.exe /desktop) started with their output on
        # /dev/null. Wine hands the stderr of whichever process first needs the
        # desktop to the explorer it starts, and that explorer lives as long
        # as any window does; so no call here reads Wine's output through a
        # pipe (see wine()), and the session keeps its own desktop user alive
        # (the holder below) so that the desktop is not closed and started
        # again by a later process. The server outlives its last client by
        # 30 s only, so a session killed from outside (a CTest time-out)
        # leaves nothing running for long: the holder ends with this process.
        subprocess.run(["wineserver", "-p30"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WINE_STEP_S)
        self.holder = subprocess.Popen(["wine", "cmd.exe", "/c", "set /p _="], env=self.env,
                                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.wine(["cmd.exe", "/c", "exit"], capture=False)

    def wine(self, args, capture=True, timeout=WINE_STEP_S, env=None):
        """Runs a Wine program to its end and gives its exit code and output.
        The output goes through files, not pipes: a process that Wine starts
        on the way (the desktop's explorer.exe, a service) keeps the handles it
        inherits open long after the program has ended, and a reader waiting
        for the end of a pipe would wait for that process instead. env holds
        variables to set beside the session's."""
        if not capture:
            process = self.start(args, subprocess.DEVNULL, subprocess.DEVNULL, env)
            return subprocess.CompletedProcess(process.args, self._wait(process, timeout))
        with tempfile.TemporaryFile(dir=self.work_dir) as out, \
                tempfile.TemporaryFile(dir=self.work_dir) as err:
            process = self.start(args, out, err, env)
            returncode = self._wait(process, timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(process.args, returncode, out.read(), err.read())

    def start(self, args, stdout, stderr=subprocess.DEVNULL, env=None):
        """Starts a Wine program with its output on the given files (or
        DEVNULL; never pipes, see wine()) and gives its process."""
        return subprocess.Popen(["wine"] + args, env=dict(self.env, **(env or {})),
                                stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)

    @staticmethod
    def _wait(process, timeout):
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise

    def reg_add(self, values, key=OPTIONS_KEY):
        """Stores REG_SZ values under the key (the program's by default)."""
        for name, data in values.items():
            result = self.wine(["reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", data, "/f"])
            if result.returncode != 0:
                raise RuntimeError("reg add %s failed: %r" % (name, result.stdout + result.stderr))

    def reg_query(self):
        """The program's stored values as {name: (type, data)}; None when the
        key is missing. Read live through the running wineserver."""
        result = self.wine(["reg", "query", OPTIONS_KEY])
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            match = re.match(r"^    (.+?)    (REG_\w+)    ?(.*)$", line)
            if match:
                values[match.group(1)] = (match.group(2), match.group(3))
        return values

    def close(self):
        self.holder.stdin.close()
        try:
            self.holder.wait(WINE_STEP_S)
        except subprocess.TimeoutExpired:
            self.holder.kill()
            self.holder.wait(WINE_STEP_S)
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WINE_STEP_S)
        subprocess.run(["wineserver", "-w"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WINE_STEP_S)
        if self.copied and not os.environ.get("ZELVANE_E2E_KEEP"):
            shutil.rmtree(self.prefix, ignore_errors=True)


class DriverResult:
    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stderr = stderr
        self.lines = []
        for line in stdout.splitlines():
            key, _, value = line.partition("=")
            self.lines.append((key, unescape(value)))
        self.values = dict(self.lines)

    def __getitem__(self, key):
        return self.values[key]


class DriverError(AssertionError):
    pass


class Program:
    """zelvane.exe running in a session, and the driver that works its window."""

    def __init__(self, session, exe, driver):
        self.session = session
        self.driver_exe = driver
        self.log_path = os.path.join(session.work_dir, "zelvane-%d.log" % time.time_ns())
        self._log = open(self.log_path, "wb")
        # Wine's own errors (a refused clock change says by how much) go to
        # the program's log; everything else of Wine's stays quiet.
        env = dict(session.env, WINEDEBUG="-all,err+sync")
        self.process = subprocess.Popen(["wine", exe], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self._log, stderr=self._log)
        try:
            self.drive("find")
        except BaseException:
            self.end()
            raise

    def drive(self, *commands, check=True, timeout_ms=DRIVER_TIMEOUT_MS):
        """Runs driver commands; raises DriverError on a non-zero exit unless
        check is false. Texts are given as they are and sent in hex."""
        args = ["--timeout", str(timeout_ms)]
        for c in commands:
            args.append(c if isinstance(c, str) and c.isascii() else hex_text(c))
        # The command's own waits are bounded; this bounds a driver that hangs.
        result = self.session.wine([self.driver_exe] + args,
                                   timeout=WINE_STEP_S + timeout_ms / 1000 * len(commands))
        out = DriverResult(result.returncode, result.stdout.decode("utf-8"),
                           result.stderr.decode("utf-8", "replace"))
        log("driver %s -> %d" % (" ".join(str(c) for c in commands), out.returncode))
        for key, value in out.lines:
            log("  %s=%r" % (key, value))
        if out.stderr.strip():
            log("  stderr: " + out.stderr.strip())
        if check and out.returncode != 0:
            raise DriverError("driver %r failed (%d): %s" % (commands, out.returncode,
                                                             out.stderr.strip()))
        return out

    def close(self):
        """Closes the window as a user would; gives the process's exit code."""
        result = self.drive("close")
        self.process.wait(WINE_STEP_S)
        self._close_log()
        return int(result["exit"])

    def wait_end(self):
        """Waits for the program to end by itself (after a posted close);
        gives its exit code."""
        self.process.wait(WINE_STEP_S)
        self._close_log()
        return self.process.returncode

    def end(self):
        """Ends the program by its PID if it still runs."""
        end_process(self.process, 10)
        self._close_log()

    def _close_log(self):
        """Closes the program's log and puts what Wine said in it (a refused
        clock change says by how much) into the transcript."""
        if self._log.closed:
            return
        self._log.close()
        with open(self.log_path, "rb") as f:
            said = f.read().decode("utf-8", "replace").strip()
        if said:
            log("zelvane.exe's log:\n  " + "\n  ".join(said.splitlines()[-20:]))
