#!/usr/bin/env python3
"""Clients of the player's text feed for the tests and the benchmark.

Connects the reading clients (python3-websockets) and the other kinds asked for, then creates
the file the player's input script waits for (so the game starts only once everyone is
there), collects what every reading client receives until the player closes the feed, and
writes a JSON report:

  {"readers": [[text, ...], ...],   # per reading client, in order
   "late": [text, ...],             # a client that connected while the game was held
  "late_at": n,                     # pages the first client had by then
   "abuse": {"handshake": "...", "garbage": "...", "huge": "..."}}
"""
import argparse
import asyncio
import base64
import json
import os
import socket
import struct
import sys

import websockets


def raw_connect(port, rcvbuf=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(10)
    s.connect(("127.0.0.1", port))
    return s


def handshake(s, port):
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
               "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
               % (port, key)).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1)
        if not chunk:
            break
        head += chunk
    return head.split(b"\r\n")[0].decode(errors="replace")


def answer(s):
    """What the server did after the abuse: 'closed', or the first bytes it sent."""
    try:
        s.settimeout(5)
        data = s.recv(4096)
        if not data:
            return "closed"
        return data.split(b"\r\n")[0].decode(errors="replace")
    except ConnectionResetError:
        return "closed"
    except socket.timeout:
        return "open"


def abuse(port):
    out = {}
    # A handshake without its key and version.
    s = raw_connect(port)
    s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n")
    out["handshake"] = answer(s)
    s.close()
    # Bytes that are no HTTP at all.
    s = raw_connect(port)
    s.sendall(bytes((i * 131 + 7) & 0xFF for i in range(65536)))
    out["garbage"] = answer(s)
    s.close()
    # A proper client that announces a frame of 2^62 bytes and sends a megabyte of it.
    s = raw_connect(port)
    status = handshake(s, port)
    s.sendall(struct.pack("!BBQ", 0x81, 0x80 | 127, 1 << 62) + b"\x01\x02\x03\x04")
    try:
        s.sendall(b"\x55" * (1 << 20))
    except (BrokenPipeError, ConnectionResetError):
        pass
    out["huge"] = status + " / " + answer(s)
    s.close()
    return out


async def read_all(uri, connected, talk, texts):
    async with websockets.connect(uri, max_queue=None, max_size=None, open_timeout=10,
                                  close_timeout=2, ping_interval=None) as ws:
        connected.append(1)
        if talk:  # a client that sends: nothing of it may change the game
            for word in ("next", "quit", "\x00" * 100, "x" * 100000):
                await ws.send(word)
        try:
            async for m in ws:
                texts.append(m)
        except websockets.ConnectionClosed:
            pass
    return texts


async def main(a):
    uri = "ws://127.0.0.1:%d/" % a.port
    connected = []
    got = [[] for _ in range(a.clients)]
    tasks = [asyncio.create_task(read_all(uri, connected, a.talk and i == 0, got[i]))
             for i in range(a.clients)]
    while len(connected) < a.clients:
        await asyncio.sleep(0.01)
        for t in tasks:
            if t.done() and t.exception():
                raise t.exception()
    silent = [raw_connect(a.port, 4096) for _ in range(a.silent)]
    for s in silent:
        handshake(s, a.port)
    report = {}
    if a.abuse:
        report["abuse"] = await asyncio.get_running_loop().run_in_executor(None, abuse, a.port)
    open(a.go, "w").close()  # the game starts
    late = None
    if a.late_go:
        # The game holds at its second gate: once the first client has had nothing new for
        # half a second, a client that comes now must get the page on screen first.
        seen, still, waited = -1, 0, 0
        while still < 50 or seen < 1:
            await asyncio.sleep(0.01)
            waited += 1
            if waited > a.timeout * 100:
                raise TimeoutError("the game never held with pages out")
            still = still + 1 if len(got[0]) == seen else 0
            seen = len(got[0])
        report["late_at"] = seen
        late_got = []
        late = asyncio.create_task(read_all(uri, [], False, late_got))
        for _ in range(int(a.timeout * 100)):
            if late_got:
                break
            await asyncio.sleep(0.01)
        open(a.late_go, "w").close()
    report["readers"] = await asyncio.wait_for(asyncio.gather(*tasks), a.timeout)
    if late:
        report["late"] = await asyncio.wait_for(late, a.timeout)
    for s in silent:
        s.close()
    with open(a.out, "w", encoding="utf-8") as f:
        json.dump(report, f, ensure_ascii=False)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--clients", type=int, default=1)
    p.add_argument("--silent", type=int, default=0)
    p.add_argument("--abuse", action="store_true")
    p.add_argument("--talk", action="store_true")
    p.add_argument("--late-go")
    p.add_argument("--go", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--timeout", type=float, default=120)
    asyncio.run(main(p.parse_args()))
    sys.exit(0)
