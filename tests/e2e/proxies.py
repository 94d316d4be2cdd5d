"""Real HTTP proxies from Debian's packages, run as foreground children on
loopback for the end-to-end tests.

Each proxy gets a config of its own in the test's work folder, listens on
127.0.0.1 at a port the kernel picked, admits clients from 127.0.0.1 only and
forwards to 127.0.0.1 / localhost only. It is stopped by its PID.
"""

import os
import pwd
import shutil
import select
import socket
import subprocess
import sys
import threading
import time

import harness
import peer
import timeserver_process

START_TIMEOUT_S = 15.0
STOP_TIMEOUT_S = 10.0


def binary(name):
    """The proxy's program when it is installed, else None."""
    for folder in ("/usr/sbin", "/usr/bin"):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    return shutil.which(name)


def free_port():
    """A loopback port the kernel picked, free at the moment of asking."""
    return peer.free_port()


def answers(port, deadline):
    """Whether the proxy on 127.0.0.1:port answers an HTTP request (before the
    deadline). Accepting a connection is not enough: the kernel completes the
    handshake as soon as the port listens, while a proxy busy starting may not
    read for seconds; a request sent then waits, and the program reads that
    wait as network delay, half of which it adds to the time it sets (a clock
    set 1.7 s ahead was seen, after a tinyproxy start of 3.4 s)."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5) as s:
            s.settimeout(max(0.1, deadline - time.monotonic()))
            s.sendall(b"GET /zelvane-ready HTTP/1.0\r\n\r\n")
            return s.recv(5) == b"HTTP/"
    except OSError:
        return False


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError as e:
        return "(%s)" % e


class ProxyProcess:
    """A proxy child process with its logs; the subclass writes the config."""

    name = "proxy"

    def __init__(self, work_dir):
        self.dir = os.path.join(work_dir, self.name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.port = free_port()
        self.output_path = os.path.join(self.dir, "output.log")
        self.process = None

    def _start(self, argv):
        # The output reaches its file through a pipe and a thread of ours, not
        # straight: tinyproxy syncs its log after every line (fsync), seven
        # lines between reading a request and passing it on. On a disk that
        # the builds and the Wine prefixes keep busy each sync took 100 ms, so
        # the request reached the server 0.8 s after the program sent it and
        # the reply came back at once; the program rightly added half of that
        # round trip and set the clock 0.4 s ahead. A sync of a pipe returns
        # at once, as it would on a proxy with a disk of its own.
        self.process = subprocess.Popen(argv, preexec_fn=timeserver_process.as_another_machine,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, cwd=self.dir)
        self._copied = open(self.output_path, "wb", buffering=0)
        self._copy_lock = threading.Lock()
        os.set_blocking(self.process.stdout.fileno(), False)
        self._copier = threading.Thread(target=self._copy_output, daemon=True)
        self._copier.start()
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                break
            if answers(self.port, deadline):
                return
            time.sleep(0.05)
        self.close()
        raise RuntimeError("%s did not answer on 127.0.0.1:%d:\n%s" % (self.name, self.port,
                                                                       self.logs()))

    def _copy_waiting_output(self):
        """Moves what the pipe holds to the file; False at the pipe's end.
        A reader of the file calls it first, so that every line the proxy
        wrote before then is in the file, whenever the thread last ran."""
        with self._copy_lock:
            if self._copied.closed:
                return False
            while True:
                try:
                    chunk = os.read(self.process.stdout.fileno(), 65536)
                except BlockingIOError:
                    return True
                if not chunk:
                    return False
                self._copied.write(chunk)

    def _copy_output(self):
        while True:
            select.select([self.process.stdout], [], [])
            if not self._copy_waiting_output():
                return

    def output(self):
        """What the proxy wrote so far."""
        self._copy_waiting_output()
        return read_text(self.output_path)

    def logs(self):
        """Everything the proxy wrote, for a failure's transcript."""
        return "--- %s output\n%s" % (self.name, self.output())

    def close(self):
        """Stops the proxy by its PID: SIGTERM, then SIGKILL after a bound."""
        if self.process:
            harness.end_process(self.process, STOP_TIMEOUT_S)
            # The proxy has ended: the copy ends at the pipe's end.
            self._copier.join(STOP_TIMEOUT_S)
            with self._copy_lock:
                self._copied.close()
                if not self._copier.is_alive():
                    self.process.stdout.close()


class Tinyproxy(ProxyProcess):
    """tinyproxy in its default forward mode (the destination taken from the
    Host line, admitted only when it names localhost or 127.0.0.1), or, given
    reverse_to, a reverse proxy for 127.0.0.1:reverse_to alone."""

    name = "tinyproxy"

    def __init__(self, work_dir, reverse_to=None):
        super().__init__(work_dir)
        lines = [
            "Port %d" % self.port,
            "Listen 127.0.0.1",
            "Allow 127.0.0.1",
            "Timeout 20",
            "MaxClients 4",
            "LogLevel Info",
            "ConnectPort 0",  # no CONNECT tunnels at all
        ]
        if os.geteuid() == 0:
            lines += ["User nobody", "Group nogroup"]
        if reverse_to is None:
            filter_path = os.path.join(self.dir, "filter")
            with open(filter_path, "w", encoding="ascii") as f:
                f.write("^localhost$\n^127\\.0\\.0\\.1$\n")
            lines += ['Filter "%s"' % filter_path, "FilterType ere", "FilterDefaultDeny Yes",
                      "FilterCaseSensitive Yes"]
        else:
            lines += ['ReversePath "/" "http://127.0.0.1:%d/"' % reverse_to, "ReverseOnly Yes"]
        self.config_path = os.path.join(self.dir, "tinyproxy.conf")
        with open(self.config_path, "w", encoding="ascii") as f:
            f.write("\n".join(lines) + "\n")
        # Without a LogFile, -d logs to stderr: the request lines land in output.log.
        self._start([binary("tinyproxy"), "-d", "-c", self.config_path])

    def access_log(self):
        return self.output()


class Squid(ProxyProcess):
    """squid with one port on 127.0.0.1: an accel port in front of the origin
    server 127.0.0.1:accel_to, or a plain forward port (accel_to None) that
    lets through only requests for localhost or 127.0.0.1, and with
    basic_users ({user: password}) only those of its users who give their
    password (basic_ncsa_auth). No cache, no other helpers, no ICP/HTCP; DNS
    confined to 127.0.0.1."""

    name = "squid"

    def __init__(self, work_dir, accel_to=None, basic_users=None):
        super().__init__(work_dir)
        d = self.dir
        if basic_users:
            # basic_ncsa_auth reads an htpasswd file; openssl makes its hashes.
            passwd_path = os.path.join(d, "passwd")
            with open(passwd_path, "w", encoding="ascii") as f:
                for user, password in basic_users.items():
                    hashed = subprocess.run(["openssl", "passwd", "-apr1", password], check=True,
                                            capture_output=True, text=True).stdout.strip()
                    f.write("%s:%s\n" % (user, hashed))
            auth = [
                "auth_param basic program /usr/lib/squid/basic_ncsa_auth %s" % passwd_path,
                "auth_param basic children 1 startup=1 idle=1",
                "auth_param basic realm Zelvane test",
                "acl users proxy_auth REQUIRED",
            ]
        if accel_to is not None:
            lines = [
                "http_port 127.0.0.1:%d accel defaultsite=localhost" % self.port,
                "cache_peer 127.0.0.1 parent %d 0 no-query no-digest originserver "
                "name=timeserver" % accel_to,
                "acl timeserver_site dstdomain -n localhost",
                "cache_peer_access timeserver allow timeserver_site",
                "cache_peer_access timeserver deny all",
                "never_direct allow timeserver_site",
                "http_access allow localhost timeserver_site",
            ]
        else:
            lines = [
                "http_port 127.0.0.1:%d" % self.port,
                # -n: match the names as written, never look an address up.
                "acl loopback_sites dstdomain -n localhost 127.0.0.1",
            ]
            if basic_users:
                lines += auth + ["http_access allow localhost loopback_sites users"]
            else:
                lines += ["http_access allow localhost loopback_sites"]
        lines += [
            "http_access deny all",
            "cache deny all",
            "cache_mem 8 MB",
            "dns_nameservers 127.0.0.1",
            "icp_port 0",
            "htcp_port 0",
            "pinger_enable off",
            "visible_hostname zelvane-test",
            "shutdown_lifetime 0 seconds",
            "pid_filename %s/squid.pid" % d,
            "access_log stdio:%s/access.log squid" % d,
            "cache_log %s/cache.log" % d,
            "cache_store_log none",
            "netdb_filename none",
            "coredump_dir %s" % d,
        ]
        self.config_path = os.path.join(d, "squid.conf")
        with open(self.config_path, "w", encoding="ascii") as f:
            f.write("\n".join(lines) + "\n")
        if os.geteuid() == 0:
            # Run as root, squid works as its cache_effective_user, "proxy".
            user = pwd.getpwnam("proxy")
            os.chown(d, user.pw_uid, user.pw_gid)
        self._start([binary("squid"), "-N", "-f", self.config_path])

    def access_log(self):
        return read_text(os.path.join(self.dir, "access.log"))

    def logs(self):
        return "%s\n--- squid cache.log\n%s\n--- squid access.log\n%s" % (
            super().logs(), read_text(os.path.join(self.dir, "cache.log")), self.access_log())


class NtlmProxy(ProxyProcess):
    """The NTLM test proxy (ntlm_proxy.py) in front of the time server on
    127.0.0.1:upstream, admitting user of domain with password only. Its
    output names every connection's steps."""

    name = "ntlm-proxy"

    def __init__(self, work_dir, upstream, user, domain, password):
        super().__init__(work_dir)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ntlm_proxy.py")
        self._start([sys.executable, script, str(self.port), str(upstream), user, domain,
                     password])
