"""The companion time server as a child process on loopback, for the main
job (run_program.py) and the end-to-end tests."""

import re
import subprocess
import threading

import harness


class TimeServer:
    """The companion time server, a native child process on 127.0.0.1 (port 0:
    a free one), or also on further loopback addresses; .port is the port of
    127.0.0.1, and its access log goes to log_path."""

    def __init__(self, path, log_path, port=0, more=()):
        self.log_path = log_path
        self._log = open(log_path, "wb")
        listen = ["127.0.0.1:%d" % port] + list(more)
        args = [path]
        for address in listen:
            args += ["--listen", address]
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=self._log)
        lines = [self._next_line(10.0) for _ in listen]
        match = re.fullmatch(rb"listening on 127\.0\.0\.1:(\d+)\s*", lines[0])
        if not match or not all(line.startswith(b"listening on ") for line in lines):
            self.close()
            raise RuntimeError("time server said %r" % lines)
        self.port = int(match.group(1))

    def _next_line(self, timeout):
        # A bounded read of the next line: readline alone could wait for ever.
        result = []
        reader = threading.Thread(target=lambda: result.append(self.process.stdout.readline()),
                                  daemon=True)
        reader.start()
        reader.join(timeout)
        return result[0] if result else b""

    def close(self):
        harness.end_process(self.process, 5.0)
        self.process.stdout.close()
        self._log.close()
