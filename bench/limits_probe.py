#!/usr/bin/env python3
"""Loads a running service the way bad luck would and reports what it costs it.

  limits_probe.py uploads --pid P --port N --body-file F --count 8
      F uploaded by `count` clients at once; peak RSS growth of the service.
  limits_probe.py slow --pid P --port N --body-file F --count 1500 --seconds 3
      `count` uploads of F at once, each body trickling in over `seconds`;
      the most threads the service had meanwhile, and how many were answered.
  limits_probe.py idle --port N --count 1100
      `count` idle connections, then one normal request: its answer time.
  limits_probe.py fair --port N --body-file F --count 8
      F uploaded by `count` clients at once while a 20-byte listing POST is
      sent again and again: how many uploads were stored, refused 503 or cut,
      and the slowest listing answer.
  limits_probe.py trickle --port N --body-file F --count 300
      `count` uploads of F that send their header and one body byte, then one
      listing POST and one upload of F: their answer times.
  limits_probe.py abandoned --port N --count 6000
      `count` listing searches whose clients close at once, then one more:
      its answer time.
Prints key=value figures on one line.
"""
import argparse
import multiprocessing
import os
import selectors
import socket
import threading
import time

API = "/api/v1/quellin/uploadImages"


def status_field(pid, name):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def upload_head(port, length):
    return (f"POST {API} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\ntenantId: 1\r\nshopCode: S1\r\n"
            f"Content-Type: application/json\r\nContent-Length: {length}\r\n\r\n").encode()


def read_status(sock):
    data = b""
    while b"\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            return 0
        data += chunk
    return int(data.split(b" ", 2)[1])


def uploads(args):
    body = open(args.body_file, "rb").read()
    hwm0 = status_field(args.pid, "VmHWM")
    statuses = []

    def one():
        s = socket.create_connection(("127.0.0.1", args.port))
        s.sendall(upload_head(args.port, len(body)) + body)
        statuses.append(read_status(s))
        s.close()

    threads = [threading.Thread(target=one) for _ in range(args.count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    hwm1 = status_field(args.pid, "VmHWM")
    ok = sum(1 for s in statuses if s == 200)
    print(f"body_kb={len(body) // 1024} count={args.count} answered_200={ok} "
          f"hwm_before_kb={hwm0} hwm_after_kb={hwm1} rss_growth_kb={hwm1 - hwm0}")


def slow(args):
    body = open(args.body_file, "rb").read()
    socks = []
    for _ in range(args.count):
        s = socket.create_connection(("127.0.0.1", args.port))
        s.sendall(upload_head(args.port, len(body)))
        socks.append(s)
    pieces = 10
    step = (len(body) + pieces - 1) // pieces
    most = 0
    for i in range(pieces):
        for s in socks:
            s.sendall(body[i * step:(i + 1) * step])
        most = max(most, status_field(args.pid, "Threads"))
        time.sleep(args.seconds / pieces)
    sel = selectors.DefaultSelector()
    for s in socks:
        sel.register(s, selectors.EVENT_READ)
    answered = {}
    until = time.time() + 30
    while len(answered) < len(socks) and time.time() < until:
        for key, _ in sel.select(timeout=0.05):
            s = key.fileobj
            data = s.recv(4096)
            answered[s] = data.split(b" ", 2)[1].decode() if data else "closed"
            sel.unregister(s)
        most = max(most, status_field(args.pid, "Threads"))
    counts = {}
    for v in answered.values():
        counts[v] = counts.get(v, 0) + 1
    for s in socks:
        s.close()
    print(f"count={args.count} max_threads={most} " + " ".join(f"status_{k}={v}" for k, v in sorted(counts.items())))


def idle(args):
    socks = [socket.create_connection(("127.0.0.1", args.port)) for _ in range(args.count)]
    start = time.time()
    s = socket.create_connection(("127.0.0.1", args.port))
    s.settimeout(30)
    s.sendall(f"GET /api/v1/quellin/getCameraInfo HTTP/1.1\r\nHost: 127.0.0.1\r\ntenantId: 1\r\nshopCode: S1\r\n\r\n".encode())
    status = read_status(s)
    took = (time.time() - start) * 1000
    s.close()
    for c in socks:
        c.close()
    print(f"idle={args.count} status={status} answer_ms={took:.1f}")


LISTING = "/api/v1/quellin/getDailyRecordList"
SMALL = b'{"page":1,"size":10}'


def post(port, path, body, timeout=30):
    """One POST on a new connection; (status, ms). Status 0: cut."""
    start = time.time()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        s.sendall((f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\ntenantId: 1\r\nshopCode: S1\r\n"
                   f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode() + body)
        status = read_status(s)
        s.close()
    except OSError:
        status = 0
    return status, (time.time() - start) * 1000


def upload_file(job):
    port, path = job
    return post(port, API, open(path, "rb").read(), 60)


def fair(args):
    body_kb = os.path.getsize(args.body_file) // 1024
    # The uploads run in processes of their own: threads of this one would
    # hold the interpreter lock while they copy their bodies, and the listing
    # times below would measure that instead of the service.
    with multiprocessing.Pool(args.count) as pool:
        start = time.time()
        results = pool.map_async(upload_file, [(args.port, args.body_file)] * args.count, chunksize=1)
        slowest = 0.0
        while not results.ready():
            status, ms = post(args.port, LISTING, SMALL)
            slowest = max(slowest, ms)
            time.sleep(0.02)
        statuses = results.get()
    took = time.time() - start
    codes = [s for s, _ in statuses]
    print(f"body_kb={body_kb} count={args.count} stored={codes.count(200)} refused_503={codes.count(503)} "
          f"cut={codes.count(0)} all_done_s={took:.1f} slowest_listing_ms={slowest:.1f}")


def trickle(args):
    body = open(args.body_file, "rb").read()
    socks = []
    for _ in range(args.count):
        s = socket.create_connection(("127.0.0.1", args.port))
        s.sendall(upload_head(args.port, len(body)) + body[:1])
        socks.append(s)
    time.sleep(0.3)
    listing_status, listing_ms = post(args.port, LISTING, SMALL)
    upload_status, upload_ms = post(args.port, API, body)
    for s in socks:
        s.close()
    print(f"count={args.count} listing_status={listing_status} listing_ms={listing_ms:.1f} "
          f"upload_status={upload_status} upload_ms={upload_ms:.1f}")


def abandoned(args):
    search = (f"POST {LISTING} HTTP/1.1\r\nHost: 127.0.0.1\r\ntenantId: 1\r\nshopCode: S1\r\n"
              f"Content-Type: application/json\r\nContent-Length: {len(SMALL)}\r\n\r\n").encode() + SMALL
    for _ in range(args.count):
        s = socket.create_connection(("127.0.0.1", args.port))
        s.sendall(search)
        s.close()
    status, ms = post(args.port, LISTING, SMALL, 120)
    print(f"abandoned={args.count} status={status} answer_ms={ms:.1f}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["uploads", "slow", "idle", "fair", "trickle", "abandoned"])
    p.add_argument("--pid", type=int, default=0)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--body-file")
    p.add_argument("--count", type=int, default=8)
    p.add_argument("--seconds", type=float, default=3)
    args = p.parse_args()
    {"uploads": uploads, "slow": slow, "idle": idle, "fair": fair, "trickle": trickle,
     "abandoned": abandoned}[args.mode](args)


if __name__ == "__main__":
    main()
