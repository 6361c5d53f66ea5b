#!/usr/bin/env python3
"""Loads a running service the way bad luck would and reports what it costs it.

  limits_probe.py uploads --pid P --port N --body-file F --count 8
      F uploaded by `count` clients at once; peak RSS growth of the service.
  limits_probe.py slow --pid P --port N --body-file F --count 1500 --seconds 3
      `count` uploads of F at once, each body trickling in over `seconds`;
      the most threads the service had meanwhile, and how many were answered.
  limits_probe.py idle --port N --count 1100
      `count` idle connections, then one normal request: its answer time.
Prints key=value figures on one line.
"""
import argparse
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


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["uploads", "slow", "idle"])
    p.add_argument("--pid", type=int, default=0)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--body-file")
    p.add_argument("--count", type=int, default=8)
    p.add_argument("--seconds", type=float, default=3)
    args = p.parse_args()
    {"uploads": uploads, "slow": slow, "idle": idle}[args.mode](args)


if __name__ == "__main__":
    main()
