#!/usr/bin/env python3
"""The Date header as a time source, side by side: our exchange
(zelvane-date-probe, the program's own code natively over real sockets)
against Debian's htpdate -q -p 4 and -p 9, each against one web server on
127.0.0.1 whose Date runs a chosen offset off the real clock.

    bench/date-bench.py PROBE [ROUNDS]

For every offset and tool: the error (the offset found less the true one),
the time taken (ours: its exchange's, click to clock set; htpdate's: its
process's) and the requests the server saw; then the median and worst
error of each tool over all runs. htpdate only queries (-q: "do not change
time") and runs as nobody, without the right to set a clock. Nothing but
127.0.0.1 is asked; every process started is ended by its own run."""

import os
import re
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ left in tools/
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from date_server import DateServer  # noqa: E402  (the end-to-end tests' server too)

OFFSETS_S = [2.337, -1.7, 0.24, -0.24, 0.5, -0.5, 0.337, 1.25, -2.9, 0.05]
PAGE = b"<html><body>No time here.</body></html>\n"


def run(args, timeout=60):
    start = time.monotonic()
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    return time.monotonic() - start, result.stdout + result.stderr


PROCESS_TIMES = []


def ours(probe, server):
    # The time is the exchange's own, from before its connection to after
    # the clock's setting (what the user waits for after the click); the
    # process's, a few ms more for its start and end, is kept beside it.
    took, out = run([probe, str(server.port)])
    PROCESS_TIMES.append(took)
    found = re.search(r"offset_ms=(-?\d+)", out)
    window = re.search(r"window_ms=([\d.]+)", out)
    exchange = re.search(r"took_s=([\d.]+)", out)
    return (int(found.group(1)) / 1000.0 if found else None), (
        float(exchange.group(1)) if exchange else took), "+-%s ms, process %.2f s" % (
        window.group(1) if window else "?", took)


def htpdate(precision, server):
    # As nobody: without CAP_SYS_TIME no clock can be set even by mistake.
    took, out = run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                     "htpdate", "-q", "-4", "-p", str(precision),
                     "http://127.0.0.1:%d/" % server.port])
    if "No time correction needed" in out:
        return 0.0, took, ""
    found = re.search(r"[Oo]ffset:? (-?[\d.]+) seconds", out)
    if not found:
        sys.stderr.write("htpdate said: %r\n" % out)
    return (float(found.group(1)) if found else None), took, ""


def main():
    probe = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    server = DateServer(get_status=b"200 OK", page=PAGE)
    tools = [("zelvane", lambda: ours(probe, server)),
             ("htpdate -p 4", lambda: htpdate(4, server)),
             ("htpdate -p 9", lambda: htpdate(9, server))]
    errors = {name: [] for name, _ in tools}
    times = {name: [] for name, _ in tools}
    reqs = {name: [] for name, _ in tools}
    print("%-8s %-13s %10s %8s %8s  %s" % ("offset", "tool", "error ms", "took s", "requests",
                                           "window"))
    for _ in range(rounds):
        for offset in OFFSETS_S:
            server.offset_s = offset
            for name, tool in tools:
                before = len(server.requests)
                found, took, window = tool()
                n = len(server.requests) - before
                error = None if found is None else (found - offset) * 1000.0
                if error is not None:
                    errors[name].append(abs(error))
                times[name].append(took)
                reqs[name].append(n)
                print("%+8.3f %-13s %10s %8.3f %8d  %s" % (
                    offset, name, "none" if error is None else "%+.1f" % error, took, n,
                    window), flush=True)
    server.close()
    print()
    print("%-13s %12s %11s %13s %14s %6s" % ("tool", "median |err|", "worst |err|",
                                             "median took", "worst took", "reqs"))
    for name, _ in tools:
        e = errors[name]
        print("%-13s %10.1f ms %8.1f ms %11.3f s %12.3f s %6d" % (
            name, statistics.median(e) if e else float("nan"), max(e) if e else float("nan"),
            statistics.median(times[name]), max(times[name]), max(reqs[name])))
    print("zelvane's whole process: median %.3f s, worst %.3f s" % (
        statistics.median(PROCESS_TIMES), max(PROCESS_TIMES)))


if __name__ == "__main__":
    main()
