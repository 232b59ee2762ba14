#!/usr/bin/env python3
"""A load run of `firdesign serve`, with the figures docs/reliability.md gives.

    load.py FIRDESIGN [--requests 10000] [--clients 16] [--burst 1000] [--soak SECONDS] [--abuse]

Starts `FIRDESIGN serve` on a free loopback port and runs, in order:

  mixed   REQUESTS requests from CLIENTS clients at once: the page, designs of
          21 to 60 taps, CSV exports, refused designs and unknown pages, on
          connections kept alive for a few requests each.  Every answer is
          checked against what its own request must get (a design's taps
          against the length asked for, a refusal's status and message).
  burst   BURST connections opened at once, each sending a design the moment
          all are open.  Every one must be answered 200 with the design or
          503; a connection closed or reset without an answer is counted.
  recover the time from the burst's last answer until the page and a design
          are answered again.
  soak    (with --soak) designs of 21 to 2,001 taps, some exported and some
          refused, from 4 clients for SECONDS, the resident memory sampled.
  abuse   (with --abuse) the hostile clients of items 16 to 19: a 64 MiB
          chunked body, 64 MiB of headers, 100 slow clients sending a header
          line every 3 s while the page is asked for, and a half-closed
          request; each with its outcome.

A wrong answer is a status or a body that the request must not get; busy
(503) is counted apart.  The peak resident memory is the server's VmHWM.
Exits 1 if any answer was wrong or any connection was dropped.
"""

import argparse
import asyncio
import json
import os
import re
import socket
import subprocess
import sys
import time

LOWPASS = {"bands": [{"edges": [0, 0.2], "gain": 1}, {"edges": [0.25, 0.5], "gain": 0}]}


def spec(taps):
    return json.dumps(dict(LOWPASS, taps=taps)).encode()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(firdesign, extra):
    port = free_port()
    proc = subprocess.Popen([firdesign, "serve", "--host", "127.0.0.1", "--port", str(port)] + extra,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return proc, port
        except OSError:
            time.sleep(0.05)
    proc.kill()
    sys.exit("the server did not start: " + proc.stderr.read().decode(errors="replace"))


def memory(pid):
    """(resident now, peak resident) of a process, in MiB."""
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value
    kib = lambda key: int(fields[key].split()[0]) / 1024
    return kib("VmRSS"), kib("VmHWM")


class Dropped(Exception):
    """The connection ended without a whole answer."""


def request_bytes(method, path, body=b"", headers=()):
    lines = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1"]
    lines += ["%s: %s" % h for h in headers]
    if body or method == "POST":
        lines += ["Content-Type: application/json", "Content-Length: %d" % len(body)]
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


async def read_answer(reader):
    """(status, headers, body) of one answer."""
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except (asyncio.IncompleteReadError, ConnectionError) as e:
        raise Dropped(type(e).__name__) from e
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            k, _, v = line.partition(":")
            headers[k.strip().lower()] = v.strip()
    try:
        if "content-length" in headers:
            body = await reader.readexactly(int(headers["content-length"]))
        elif headers.get("transfer-encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int((await reader.readuntil(b"\r\n")).split(b";")[0], 16)
                body += await reader.readexactly(size + 2)
                body = body[:-2]
                if size == 0:
                    break
        else:
            body = await reader.read()
    except (asyncio.IncompleteReadError, ConnectionError) as e:
        raise Dropped(type(e).__name__) from e
    return status, headers, body


def judge(kind, taps, status, body):
    """'ok', 'busy' or 'wrong' for the answer to a request of a kind."""
    if status == 503 and kind in ("design", "export"):
        return "busy"
    try:
        if kind == "page":
            return "ok" if status == 200 and b"<title>" in body else "wrong"
        if kind == "missing":
            return "ok" if status == 404 and "no such page" in json.loads(body)["error"] else "wrong"
        if kind == "refused":
            return "ok" if status == 400 and "taps" in json.loads(body)["error"] else "wrong"
        if kind == "design":
            got = json.loads(body)
            return "ok" if status == 200 and len(got["taps"]) == taps == got["length"] else "wrong"
        if kind == "export":
            rows = [r for r in body.decode().splitlines() if r and not r.startswith("#")]
            return "ok" if status == 200 and len(rows) >= taps else "wrong"
    except (ValueError, KeyError, TypeError):
        return "wrong"
    return "wrong"


def pick(k):
    """The k-th request of the mixed run: (kind, taps, bytes)."""
    taps = 21 + k % 40
    kind = ["design", "design", "design", "page", "export", "design", "refused", "design",
            "missing", "design"][k % 10]
    if kind == "page":
        return kind, 0, request_bytes("GET", "/")
    if kind == "missing":
        return kind, 0, request_bytes("GET", "/nothing-%d.html" % k)
    if kind == "refused":
        return kind, 0, request_bytes("POST", "/api/design", spec(0))
    path = "/api/design" if kind == "design" else "/api/export?format=csv"
    return kind, taps, request_bytes("POST", path, spec(taps))


async def mixed(port, requests, clients, counts, first_wrong):
    next_k = iter(range(requests))

    async def client(c):
        reader = writer = None
        on_connection = 0
        for k in next_k:
            kind, taps, data = pick(k)
            if writer is None:
                reader, writer = await asyncio.open_connection("127.0.0.1", port)
                on_connection = 0
            try:
                writer.write(data)
                await writer.drain()
                status, headers, body = await read_answer(reader)
            except (Dropped, ConnectionError) as e:
                counts["dropped"] += 1
                first_wrong.setdefault("dropped", "%s %s" % (kind, e))
                writer.close()
                writer = None
                continue
            verdict = judge(kind, taps, status, body)
            counts[verdict] += 1
            if verdict == "wrong":
                first_wrong.setdefault("wrong", "%s %d: %d %r" % (kind, taps, status, body[:200]))
            on_connection += 1
            # A few requests per connection, then a new one, as a browser does.
            if on_connection >= 5 or headers.get("connection", "").lower() == "close":
                writer.close()
                writer = None
        if writer is not None:
            writer.close()

    await asyncio.gather(*(client(c) for c in range(clients)))


async def burst(port, n, counts, first_wrong):
    opened = []
    for _ in range(n):
        opened.append(asyncio.open_connection("127.0.0.1", port))
    conns = await asyncio.gather(*opened, return_exceptions=True)
    start = time.monotonic()

    async def one(k, conn):
        if isinstance(conn, Exception):
            counts["dropped"] += 1
            first_wrong.setdefault("dropped", "connect: %r" % conn)
            return
        reader, writer = conn
        taps = 21 + k % 40
        try:
            writer.write(request_bytes("POST", "/api/design", spec(taps), [("Connection", "close")]))
            await writer.drain()
            status, _, body = await read_answer(reader)
            verdict = judge("design", taps, status, body)
            counts[verdict] += 1
            if verdict == "wrong":
                first_wrong.setdefault("wrong", "%d: %r" % (status, body[:200]))
        except (Dropped, ConnectionError) as e:
            counts["dropped"] += 1
            first_wrong.setdefault("dropped", repr(e))
        finally:
            writer.close()

    await asyncio.gather(*(one(k, c) for k, c in enumerate(conns)))
    return time.monotonic() - start


async def one_request(port, data, timeout=30):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    try:
        writer.write(data)
        await writer.drain()
        return await asyncio.wait_for(read_answer(reader), timeout)
    finally:
        writer.close()


async def recover(port):
    """Seconds until the page and a 31-tap design are both answered."""
    start = time.monotonic()
    while True:
        try:
            page = await one_request(port, request_bytes("GET", "/"), 5)
            design = await one_request(port, request_bytes("POST", "/api/design", spec(31)), 5)
            if page[0] == 200 and design[0] == 200:
                return time.monotonic() - start
        except (Dropped, ConnectionError, asyncio.TimeoutError):
            pass
        await asyncio.sleep(0.01)


async def abuse(port, pid):
    """The hostile clients, one at a time: a line of outcome for each."""
    out = []

    async def big(head, chunks, size, tail):
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        sent = 0
        outcome = "no answer"
        t = time.monotonic()
        try:
            writer.write(head)
            block = chunks(1 << 16)
            while sent < size:
                writer.write(block)
                await asyncio.wait_for(writer.drain(), 10)
                sent += 1 << 16
            writer.write(tail)
            await asyncio.wait_for(writer.drain(), 10)
            status, _, body = await asyncio.wait_for(read_answer(reader), 10)
            outcome = "%d %s" % (status, body[:80].decode(errors="replace"))
        except (ConnectionError, Dropped, asyncio.TimeoutError) as e:
            try:
                status, _, body = await asyncio.wait_for(read_answer(reader), 2)
                outcome = "%d %s" % (status, body[:80].decode(errors="replace"))
            except (ConnectionError, Dropped, asyncio.TimeoutError):
                outcome = "closed (%s)" % type(e).__name__
        finally:
            writer.close()
        return "%s after %.1f MiB sent in %.1f s, server at %.0f MiB" % (
            outcome, sent / 2**20, time.monotonic() - t, memory(pid)[0])

    chunk = lambda n: b"%x\r\n" % n + b" " * n + b"\r\n"
    out.append("64 MiB chunked body: " + await big(
        b"POST /api/design HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        b"Transfer-Encoding: chunked\r\n\r\n", chunk, 64 << 20, b"0\r\n\r\n"))
    header = lambda n: b"".join(b"X-Pad: " + b"a" * 1015 + b"\r\n" for _ in range(n // 1024))
    out.append("64 MiB of headers: " + await big(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                                                  header, 64 << 20, b"\r\n"))

    # Slow clients: each sends a header line every 3 s for up to 40 s.
    slow = []
    for _ in range(100):
        try:
            slow.append(await asyncio.open_connection("127.0.0.1", port))
        except OSError:
            break

    async def drip(reader, writer):
        try:
            writer.write(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            for k in range(14):
                await asyncio.sleep(3)
                writer.write(b"X-Slow-%d: 1\r\n" % k)
                await writer.drain()
            return "held"
        except ConnectionError:
            return "cut"
        finally:
            writer.close()

    drips = [asyncio.ensure_future(drip(r, w)) for r, w in slow]
    await asyncio.sleep(1)
    t = time.monotonic()
    try:
        status = (await one_request(port, request_bytes("GET", "/"), 60))[0]
    except (Dropped, ConnectionError, asyncio.TimeoutError) as e:
        status = type(e).__name__
    page_after = time.monotonic() - t
    ends = await asyncio.gather(*drips)
    out.append("%d slow clients: the page answered %s in %.3f s; %d slow clients cut, %d held "
               "for 42 s" % (len(slow), status, page_after, ends.count("cut"), ends.count("held")))

    # A client that half-closes after its request.
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(request_bytes("POST", "/api/design", spec(31)))
    await writer.drain()
    writer.write_eof()
    try:
        status, _, body = await asyncio.wait_for(read_answer(reader), 30)
        out.append("half-closed design: %d, %d taps" % (status, len(json.loads(body)["taps"])))
    except (Dropped, ConnectionError, asyncio.TimeoutError, ValueError, KeyError) as e:
        out.append("half-closed design: no answer (%s)" % type(e).__name__)
    writer.close()
    return out


async def soak(port, pid, seconds, clients):
    """Designs of random lengths (21 to 2,001 taps, some refused, some exported) from a few
    clients for a time: (requests, wrong or dropped, resident at each minute)."""
    import random
    rng = random.Random(23)
    end = time.monotonic() + seconds
    counts = {"ok": 0, "busy": 0, "wrong": 0, "dropped": 0}
    samples = []

    async def client():
        while time.monotonic() < end:
            taps = rng.randrange(21, 2002)
            kind = rng.choice(["design", "design", "export", "refused"])
            path = "/api/export?format=csv" if kind == "export" else "/api/design"
            body = spec(0 if kind == "refused" else taps)
            try:
                status, _, answer = await one_request(port, request_bytes("POST", path, body), 60)
                counts[judge(kind, taps, status, answer)] += 1
            except (Dropped, ConnectionError, asyncio.TimeoutError):
                counts["dropped"] += 1

    async def sampler():
        while time.monotonic() < end:
            samples.append(memory(pid)[0])
            await asyncio.sleep(min(60, max(1, seconds / 10)))

    await asyncio.gather(sampler(), *(client() for _ in range(clients)))
    return counts, samples


async def main_async(args, proc, port):
    pid = proc.pid
    start_rss = memory(pid)[0]
    print("server pid %d, port %d, resident at start %.1f MiB" % (pid, port, start_rss))
    failed = False

    counts = {"ok": 0, "busy": 0, "wrong": 0, "dropped": 0}
    first = {}
    t = time.monotonic()
    await mixed(port, args.requests, args.clients, counts, first)
    took = time.monotonic() - t
    print("mixed: %d requests from %d clients in %.1f s (%.0f a second): %d right, %d busy (503), "
          "%d wrong, %d dropped; resident %.1f MiB, peak %.1f MiB" % (
              args.requests, args.clients, took, args.requests / took, counts["ok"],
              counts["busy"], counts["wrong"], counts["dropped"], *memory(pid)))
    for k, v in first.items():
        print("  first %s: %s" % (k, v))
    failed |= counts["wrong"] > 0 or counts["dropped"] > 0

    counts = {"ok": 0, "busy": 0, "wrong": 0, "dropped": 0}
    first = {}
    took = await burst(port, args.burst, counts, first)
    print("burst: %d connections at once, answered in %.2f s: %d designs, %d busy (503), %d wrong, "
          "%d dropped; resident %.1f MiB, peak %.1f MiB" % (
              args.burst, took, counts["ok"], counts["busy"], counts["wrong"], counts["dropped"],
              *memory(pid)))
    for k, v in first.items():
        print("  first %s: %s" % (k, v))
    failed |= counts["wrong"] > 0 or counts["dropped"] > 0
    print("recover: the page and a design answered %.3f s after the burst" % await recover(port))

    if args.soak:
        counts, samples = await soak(port, pid, args.soak, 4)
        print("soak: %d s of designs of 21 to 2,001 taps from 4 clients: %d right, %d busy (503), "
              "%d wrong, %d dropped; resident %s MiB" % (
                  args.soak, counts["ok"], counts["busy"], counts["wrong"], counts["dropped"],
                  ", ".join("%.1f" % m for m in samples + [memory(pid)[0]])))
        failed |= counts["wrong"] > 0 or counts["dropped"] > 0

    if args.abuse:
        for line in await abuse(port, pid):
            print("abuse: " + line)
        print("recover: the page and a design answered %.3f s after the abuse" %
              await recover(port))
    rss, peak = memory(pid)
    print("end: resident %.1f MiB (%.1f at start), peak %.1f MiB, server %s" % (
        rss, start_rss, peak, "running" if proc.poll() is None else "exited %d" % proc.returncode))
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("firdesign")
    parser.add_argument("--requests", type=int, default=10000)
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--burst", type=int, default=1000)
    parser.add_argument("--abuse", action="store_true")
    parser.add_argument("--soak", type=int, default=0, metavar="SECONDS",
                        help="then designs of random lengths for this long")
    parser.add_argument("--serve-args", default="", help="more arguments for firdesign serve")
    args = parser.parse_args()
    proc, port = start_server(args.firdesign, args.serve_args.split())
    try:
        failed = asyncio.run(main_async(args, proc, port))
    finally:
        proc.terminate()
        proc.wait(10)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
