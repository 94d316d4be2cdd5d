#!/usr/bin/env python3
"""Holds many bad connections open against a time server on loopback while a
well-behaved client measures its own requests; exits 1 when the bound fails.

  timeserver-abuse.py PORT PID slowloris|idle COUNT SECONDS P99_MS [HELD]

slowloris: COUNT connections, each sending one byte of a never-ending head
every 5 s; idle: COUNT connections that send nothing. Either reopens what
the server closes, so COUNT stay open; with HELD, at least 90 % of them
must be open on average while measuring (they are, unless the server
pushes them out to make room). The well-behaved client sends the
request Zelvane sends, 50 times a second on new connections, from a process
of its own. Prints the client's latency percentiles and the server's
memory (resident now and at its peak, from /proc/PID/status).
"""
import asyncio
import os
import resource
import socket
import subprocess
import sys
import time

REQUEST = (b"GET /time/scripts/clock-8/runner.php?tz=europe_bucharest HTTP/1.1\r\n"
           b"Host: localhost\r\nConnection: close\r\n\r\n")


def probe(port, seconds):
    """The well-behaved client: prints one latency in ms per line, or 'fail'."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                s.sendall(REQUEST)
                data = b""
                while True:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            ok = data.startswith(b"HTTP/1.1 200") and b"parseFloat(" in data
            print("%.3f" % ((time.monotonic() - start) * 1000) if ok else "fail", flush=True)
        except OSError:
            print("fail", flush=True)
        time.sleep(max(0.0, 0.02 - (time.monotonic() - start)))


def memory(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0]) // 1024
    return fields


async def attacker(port, mode, stop, counters):
    head = b"GET / HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + b"a" * 100000
    while not stop.is_set():
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
        except OSError:
            counters["refused"] += 1
            await asyncio.sleep(0.5)
            continue
        counters["open"] += 1
        try:
            at = 0
            while not stop.is_set():
                if mode == "slowloris":
                    writer.write(head[at:at + 1])
                    at += 1
                    await writer.drain()
                try:
                    data = await asyncio.wait_for(reader.read(4096), 5)
                    if not data:
                        break  # closed by the server: open another
                except asyncio.TimeoutError:
                    pass
        except OSError:
            pass
        finally:
            counters["open"] -= 1
            counters["closed"] += 1
            writer.close()


async def main(port, pid, mode, count, seconds, bound, held):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    stop = asyncio.Event()
    counters = {"open": 0, "closed": 0, "refused": 0}
    tasks = []
    for i in range(count):
        tasks.append(asyncio.create_task(attacker(port, mode, stop, counters)))
        if i % 200 == 199:
            await asyncio.sleep(0.05)  # the backlog takes some 4,000 at once
    for _ in range(100):
        if counters["open"] >= count:
            break
        await asyncio.sleep(0.1)
    print("== %s: %d connections open, server memory %s" % (mode, counters["open"], memory(pid)),
          flush=True)
    client = await asyncio.create_subprocess_exec(
        sys.executable, __file__, "--probe", str(port), str(seconds),
        stdout=asyncio.subprocess.PIPE)
    lowest = counters["open"]
    samples = []
    lines = []
    while True:
        line = await client.stdout.readline()
        if not line:
            break
        lines.append(line.decode().strip())
        lowest = min(lowest, counters["open"])
        samples.append(counters["open"])
    await client.wait()
    mem = memory(pid)
    stop.set()
    for t in tasks:
        t.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)

    times = sorted(float(x) for x in lines if x != "fail")
    fails = sum(1 for x in lines if x == "fail")
    if not times:
        print("no request answered")
        return 1
    pct = lambda p: times[min(len(times) - 1, int(len(times) * p / 100))]
    average = sum(samples) / max(1, len(samples))
    # The server closes them at its time-out, all at once as they came:
    # until they are open again, fewer are held.
    print("== %s: %d bad connections, on average %d open while measuring (at least %d; "
          "%d closed by the server and opened again)" %
          (mode, count, average, lowest, counters["closed"]))
    print("   well-behaved client: %d requests, %d failed, p50 %.1f ms, p90 %.1f ms, "
          "p99 %.1f ms, max %.1f ms" % (len(lines), fails, pct(50), pct(90), pct(99), times[-1]))
    print("   server memory: resident %d MiB, peak %d MiB" % (mem["VmRSS"], mem["VmHWM"]))
    ok = fails == 0 and pct(99) < bound and (not held or average >= count * 0.9)
    print("   %s (p99 < %d ms, no failure%s)" %
          ("PASS" if ok else "FAIL", bound, ", 90 % of the bad connections open" if held else ""))
    return 0 if ok else 1


if __name__ == "__main__":
    if sys.argv[1] == "--probe":
        probe(int(sys.argv[2]), float(sys.argv[3]))
        sys.exit(0)
    port, pid, mode, count, seconds, bound = sys.argv[1:7]
    held = len(sys.argv) > 7 and sys.argv[7] == "held"
    sys.exit(asyncio.run(main(int(port), int(pid), mode, int(count), float(seconds), int(bound),
                              held)))
