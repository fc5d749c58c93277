#!/usr/bin/python3
"""Frame time of the game with the text feed's clients and without.

Plays the demo's forest route headless (one main-loop pass per virtual millisecond, 200000
passes) and times the passes from the moment the game is let go to its end: with the feed
off, and with the feed on and 30 WebSocket clients (python3-websockets) reading every page.
Prints the mean frame time of each (median of the runs), the player's CPU time a frame (all its
threads, the feed's included) and the ratio of the frame times.

usage: bench/feed/feed_frames.py [BUILD_DIR] [RUNS]
"""
import asyncio
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import websockets

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
FRAMES = 200000
CLIENTS = 30


def route_input():
    lines = ["0 wait-for go", "300 tap 10 10", "1800 move 160 150", "2000 tap 160 150"]
    lines += ["%d tap 60 95" % t for t in range(3000, FRAMES, 400)]
    return "\n".join(lines) + "\n"


def game_dir():
    d = tempfile.mkdtemp(prefix="tovan_feed_bench_")
    demo = os.path.join(BUILD, "demo")
    for name in ("tovan.dat", "tovan.dfn", "tovan.dsn", "tovan.dvc", "FONTEX.txt"):
        shutil.copy(os.path.join(demo, name), d)
    shutil.copytree(os.path.join(demo, "BGM"), os.path.join(d, "BGM"))
    with open(os.path.join(d, "input.txt"), "w") as f:
        f.write(route_input())
    return d


async def reader(uri, connected, counts, i):
    async with websockets.connect(uri, max_queue=None, ping_interval=None) as ws:
        connected.append(1)
        try:
            async for _ in ws:
                counts[i] += 1
        except websockets.ConnectionClosed:
            pass


async def with_clients(proc, d):
    port = None
    for _ in range(500):
        m = re.search(r"text feed at ws://127\.0\.0\.1:(\d+)/", open(os.path.join(d, "err.txt")).read())
        if m:
            port = int(m.group(1))
            break
        await asyncio.sleep(0.01)
    if port is None:
        raise SystemExit("the player did not start its feed")
    connected, counts = [], [0] * CLIENTS
    tasks = [asyncio.create_task(reader("ws://127.0.0.1:%d/" % port, connected, counts, i))
             for i in range(CLIENTS)]
    while len(connected) < CLIENTS:
        await asyncio.sleep(0.01)
    t0 = time.perf_counter()
    open(os.path.join(d, "go"), "w").close()
    while True:
        pid, _, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        await asyncio.sleep(0.001)
    t1 = time.perf_counter()
    await asyncio.gather(*tasks)
    return t1 - t0, usage.ru_utime + usage.ru_stime, min(counts)


def run(feed):
    d = game_dir()
    conf = os.path.join(d, "config", "tovan")
    os.makedirs(conf)
    with open(os.path.join(conf, "player.conf"), "w") as f:
        f.write("text_feed = on\ntext_feed_port = 0\n" if feed else "")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(d, "config"))
    err = open(os.path.join(d, "err.txt"), "w")
    proc = subprocess.Popen([os.path.join(BUILD, "bin", "player"), "--backend", "headless",
                             "--game", ".", "--input", "input.txt", "--run-for", str(FRAMES)],
                            cwd=d, env=env, stdout=subprocess.DEVNULL, stderr=err)
    try:
        if feed:
            elapsed, cpu, pages = asyncio.run(with_clients(proc, d))
        else:
            time.sleep(0.5)  # start-up is not timed
            t0 = time.perf_counter()
            open(os.path.join(d, "go"), "w").close()
            _, _, usage = os.wait4(proc.pid, 0)
            elapsed, cpu, pages = time.perf_counter() - t0, usage.ru_utime + usage.ru_stime, None
    finally:
        try:
            proc.kill()
            os.waitpid(proc.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        shutil.rmtree(d)
    return elapsed, cpu, pages


def median(v):
    v = sorted(v)
    return v[len(v) // 2]


def main():
    off, on, off_cpu, on_cpu, pages = [], [], [], [], []
    for _ in range(RUNS):  # interleaved, so a busy moment of the machine hits both
        t, c, _ = run(False)
        off.append(t)
        off_cpu.append(c)
        t, c, p = run(True)
        on.append(t)
        on_cpu.append(c)
        pages.append(p)
    us = lambda v: median(v) / FRAMES * 1e6
    a, b = us(off), us(on)
    print("feed off:              %.3f us a frame, %.3f us of CPU (median of %d runs of %d frames)"
          % (a, us(off_cpu), RUNS, FRAMES))
    print("feed on, %d clients:   %.3f us a frame, %.3f us of CPU (each client got %d pages)"
          % (CLIENTS, b, us(on_cpu), min(pages)))
    print("frame-time ratio on / off: %.3f" % (b / a))


if __name__ == "__main__":
    main()
