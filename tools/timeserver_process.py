"""The companion time server as a child process on loopback, for the main
job (run_program.py) and the end-to-end tests."""

import os
import re
import subprocess
import threading

import harness



def as_another_machine():
    """For a peer that stands for another machine on the network (the time
    server, a proxy): run ahead of the test's own load. On a real network it
    has a CPU of its own; here, starved behind fifteen Wine sessions, a proxy
    was seen to take a second between reading the request and asking the
    server, which the program reads as a slow network and half of which it
    adds to the time. Raising the priority needs root; otherwise it stays."""
    try:
        os.setpriority(os.PRIO_PROCESS, 0, -10)
    except OSError:
        pass


class TimeServer:
    """The companion time server, a native child process on 127.0.0.1 (port 0:
    a free one), or also on further loopback addresses; .port is the port of
    127.0.0.1, and its access log goes to log_path."""

    def __init__(self, path, log_path, port=0, more=(), args=()):
        self.log_path = log_path
        self._log = open(log_path, "wb")
        listen = ["127.0.0.1:%d" % port] + list(more)
        command = [path]
        for address in listen:
            command += ["--listen", address]
        command += list(args)
        self.process = subprocess.Popen(command, preexec_fn=as_another_machine,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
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
