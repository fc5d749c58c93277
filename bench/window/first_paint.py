#!/usr/bin/env python3
"""The converter window's first paint against a bare GTK program.

bench/window/first_paint.py [BUILD] [RUNS]

Starts an Xvfb of its own, then, in turns, RUNS times each (default 15): the converter's
window (converter --gui, the time until it has painted the first time, which its layout report
TOVAN_DIALOG_REPORT marks) and first_paint_bare (a window with a header bar and a grid of rows of
the same kinds of controls, the time until its first paint). Both are timed from the start of
the process. Prints the medians and the ratio, converter over bare, each side's spread, and the
ratio of each converter run to the bare run beside it."""
import os, shutil, statistics, subprocess, sys, tempfile, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
conv, bare = os.path.join(build, "bin", "converter"), os.path.join(build, "bin", "first_paint_bare")
for p in (conv, bare):
    if not os.access(p, os.X_OK):
        sys.exit(f"first_paint: {p} is not built")
work = tempfile.mkdtemp(prefix="first_paint_")
xvfb = None
try:
    for n in range(200, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            break
    disp = f":{n}"
    xvfb = subprocess.Popen(["Xvfb", disp, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(f"/tmp/.X11-unix/X{n}"):
            break
        time.sleep(0.02)
    env = dict(os.environ, DISPLAY=disp, XDG_CONFIG_HOME=os.path.join(work, "config"),
               GDK_BACKEND="x11", NO_AT_BRIDGE="1")
    env.pop("WAYLAND_DISPLAY", None)

    def timed(argv, mark, extra):
        if os.path.exists(mark):
            os.remove(mark)
        t0 = time.monotonic()
        p = subprocess.Popen(argv, env=dict(env, **extra), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        while not os.path.exists(mark):
            if time.monotonic() - t0 > 20:
                p.kill()
                p.wait()
                return None
            time.sleep(0.0005)
        t = (time.monotonic() - t0) * 1000
        p.kill()
        p.wait()
        return t

    c, b = [], []
    for _ in range(runs):
        report = os.path.join(work, "report.txt")
        tc = timed([conv, "--gui", "--registry", os.path.join(work, "reg.ini")], report,
                   {"TOVAN_DIALOG_REPORT": report})
        tb = timed([bare, os.path.join(work, "bare.mark")], os.path.join(work, "bare.mark"), {})
        if tc is not None and tb is not None:
            c.append(tc)
            b.append(tb)
    if not c:
        sys.exit("first_paint: no run painted")
    mc, mb = statistics.median(c), statistics.median(b)

    def spread(v, f=".0f"):  # the middle half of the runs, and the extremes
        q = statistics.quantiles(v, n=4) if len(v) > 1 else [v[0]] * 3
        return f"quartiles {q[0]:{f}}-{q[2]:{f}}, range {min(v):{f}}-{max(v):{f}}"

    # The ratio of each run with its own bare run beside it, so a slow moment counts once.
    pairs = sorted(x / y for x, y in zip(c, b))
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                if l.startswith("model name")), "unknown")
    print(f"processor: {cpu}")
    print(f"first paint, median of {len(c)} runs: converter window {mc:.0f} ms, "
          f"bare GTK program {mb:.0f} ms, ratio {mc / mb:.2f}x")
    print(f"  converter window: {spread(c)} ms")
    print(f"  bare GTK program: {spread(b)} ms")
    print(f"  ratio of each run to its bare run: median {statistics.median(pairs):.2f}x, "
          f"{spread(pairs, '.2f')}")
finally:
    if xvfb:
        xvfb.kill()
        xvfb.wait()
    shutil.rmtree(work, ignore_errors=True)
