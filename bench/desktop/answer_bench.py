#!/usr/bin/env python3
"""How fast the player's window answers, on an X server of its own (Xvfb) with real input
events from xdotool:

  bench/desktop/answer_bench.py [build folder, default build] [--pulse]

(the build folder's demo game is used, so a build of another version is measured with its own
demo data).

- first sound after start, and click to sound: the sound goes through SDL's disk driver into a
  file whose growth is watched every half millisecond, so a sample counts as played when SDL
  wrote it (with --pulse, also through a PulseAudio server of the bench's own, recorded from
  its null sink's monitor);
- event to picture for the title's button, the system menu and a page: from the moment
  xdotool has sent the event to the present that shows the answer (`--timing` lines);
- CPU while the opening movie plays, at 1x and fullscreen.

The demo is copied without its music, so the title is silent and the first sound after a click
is the click's own.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

build = next((a for a in sys.argv[1:] if not a.startswith("--")), "build")
use_pulse = "--pulse" in sys.argv
player = os.path.abspath(os.path.join(build, "bin", "player"))
RATE = 22050


def free_display():
    for n in range(100, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n):
            return n
    raise SystemExit("no free display number")


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout.strip()


class Run:
    """One player on the bench's X server, its stderr collected and its sound file watched."""

    def __init__(self, env_extra, args, sound_file=None):
        self.env = dict(os.environ, **env_extra)
        self.lines = []
        self.sizes = []  # (monotonic s, bytes in the sound file)
        self.sound_file = sound_file
        self.t_start = time.monotonic()
        self.p = subprocess.Popen([player] + args, env=self.env, stderr=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        self.watching = True
        if sound_file:
            threading.Thread(target=self._watch, daemon=True).start()

    def _read(self):
        for line in self.p.stderr:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def _watch(self):
        last = -1
        while self.watching:
            try:
                size = os.stat(self.sound_file).st_size
            except OSError:
                size = 0
            if size != last:
                self.sizes.append((time.monotonic(), size))
                last = size
            time.sleep(0.0005)

    def window(self):
        for _ in range(100):
            w = sh("xdotool", "search", "--onlyvisible", "--name", "^Tovan$").split("\n")[0]
            if w:
                return w
            time.sleep(0.05)
        raise SystemExit("no player window")

    def cpu(self):
        with open("/proc/%d/stat" % self.p.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def written_at(self, offset):
        """When the byte at `offset` was written. The file grows in the writer's chunks (SDL's
        disk driver writes through a 4 KiB stdio buffer, 46 ms of sound), so the time is the
        flush that first held it, less the sound that came after it in that flush."""
        for t, size in self.sizes:
            if size >= offset:
                return t - (size - offset) / (RATE * 4.0)
        return None

    def first_sound_after(self, t):
        """Offset of the first non-silent frame written after monotonic time t."""
        start = 0
        for tt, size in self.sizes:
            if tt <= t:
                start = size
        with open(self.sound_file, "rb") as f:
            data = f.read()
        start -= start % 4
        for i in range(start, len(data) - 3, 4):
            if data[i:i + 4] != b"\0\0\0\0":
                return i
        return None

    def answers(self, since):
        """The input-to-picture lines printed after monotonic time `since`."""
        out = []
        for t, line in self.lines:
            if t >= since and "answered by a picture at" in line:
                read = float(line.split("input read at ")[1].split(" ms")[0])
                shown = float(line.split("picture at ")[1].split(" ms")[0])
                out.append((read / 1000.0, shown / 1000.0))
        return out

    def stop(self):
        self.watching = False
        self.p.send_signal(signal.SIGTERM)
        try:
            self.p.wait(5)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


# The player answers a click or a key when it is let go. The time taken is the moment just before
# xdotool is started to send the release (it takes about 5 ms to start), so every figure below
# includes that much of xdotool's own start.
def click(win, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", win, str(x), str(y)])
    time.sleep(0.4)  # the hover has been answered
    subprocess.run(["xdotool", "mousedown", "1"])
    time.sleep(0.05)
    t = time.monotonic()
    subprocess.run(["xdotool", "mouseup", "1"])
    return t


def key(name):
    subprocess.run(["xdotool", "keydown", name])
    time.sleep(0.05)
    t = time.monotonic()
    subprocess.run(["xdotool", "keyup", name])
    return t


def answer_ms(run, sent):
    time.sleep(0.6)
    a = [x for x in run.answers(sent - 0.2)]
    if not a:
        return "no answer seen"
    read, shown = a[0]
    return "%.1f ms (the event read after %.1f ms)" % ((shown - sent) * 1000, (read - sent) * 1000)


def start(game, cfg, env_audio, record):
    scratch = tempfile.mkdtemp(prefix="answer-", dir=cfg)
    raw = os.path.join(scratch, "sound.raw") if record is None else record
    env = dict(env_audio, XDG_CONFIG_HOME=scratch)  # settings of its own
    if record is None:
        env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
    run = Run(env, ["--game", game, "--scale", "2", "--timing"], raw)
    win = run.window()
    subprocess.run(["xdotool", "windowmove", win, "0", "0"])
    return run, win


def title_run(game, cfg, env_audio, label, record=None):
    """First sound, the title's button and the system menu; then the title's quit, after which
    the player prints its sound figures."""
    run, win = start(game, cfg, env_audio, record)
    time.sleep(2.0)
    off = run.first_sound_after(run.t_start)
    print("%s: first sound after start: %s" % (label, "none" if off is None else
          "%.0f ms (at frame %d of the stream)" % ((run.written_at(off + 4) - run.t_start) * 1000, off // 4)))
    time.sleep(4.0)  # the opening movie is over: the title, silent without its music
    t = click(win, 320, 350)  # the load button: the load menu
    print("%s: title button to picture: %s" % (label, answer_ms(run, t)))
    key("Escape")  # closes the load menu
    time.sleep(0.8)
    t = key("Escape")  # the system menu
    print("%s: system menu to picture: %s" % (label, answer_ms(run, t)))
    key("Escape")
    time.sleep(0.8)
    click(win, 320, 400)  # quit
    try:
        run.p.wait(5)
    except subprocess.TimeoutExpired:
        pass
    time.sleep(0.2)
    run.stop()
    for _, line in run.lines:
        if "timing: sound:" in line:
            print("%s: %s" % (label, line[len("timing: "):]))


def page_run(game, cfg, env_audio, label, record=None):
    """The title's start button: click to sound (its click sound, before the first page's own),
    then a tap on the first page."""
    run, win = start(game, cfg, env_audio, record)
    time.sleep(6.0)
    t = click(win, 320, 300)  # start
    time.sleep(1.5)
    off = run.first_sound_after(t)
    print("%s: click to sound: %s" % (label, "none" if off is None else
          "%.1f ms" % ((run.written_at(off + 4) - t) * 1000)))
    time.sleep(2.5)
    t = click(win, 320, 300)
    print("%s: page to picture: %s" % (label, answer_ms(run, t)))
    run.stop()


def movie_cpu(game, cfg, args, label):
    run = Run({"XDG_CONFIG_HOME": tempfile.mkdtemp(dir=cfg), "SDL_AUDIODRIVER": "dummy"}, ["--game", game] + args)
    run.window()
    time.sleep(0.6)
    a, t0 = run.cpu(), time.monotonic()
    time.sleep(2.0)  # the opening movie lasts 3.2 s
    b, t1 = run.cpu(), time.monotonic()
    print("movie CPU, %s: %.1f %% of a core" % (label, (b - a) * 100 / (t1 - t0)))
    run.stop()


def main():
    n = free_display()
    xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pulse = None
    tmp = tempfile.mkdtemp(prefix="answer-bench-")
    try:
        for _ in range(50):
            if os.path.exists("/tmp/.X11-unix/X%d" % n):
                break
            time.sleep(0.1)
        os.environ["DISPLAY"] = ":%d" % n
        game = os.path.join(tmp, "game")
        shutil.copytree(os.path.join(build, "demo"), game, ignore=shutil.ignore_patterns("BGM", "CMakeFiles", ".tovan-*", "*.sav", "*.qsv"))
        cfg = os.path.join(tmp, "cfg")
        os.makedirs(cfg)
        print("processor:", sh("sh", "-c", "grep -m1 'model name' /proc/cpuinfo | cut -d: -f2").strip())
        title_run(game, cfg, {}, "disk driver")
        page_run(game, cfg, {}, "disk driver")
        movie_cpu(game, cfg, ["--scale", "1"], "1x")
        movie_cpu(game, cfg, ["--fullscreen"], "fullscreen")
        if use_pulse and shutil.which("pulseaudio"):
            rt = os.path.join(tmp, "pulse")
            os.makedirs(rt)
            penv = dict(os.environ, XDG_RUNTIME_DIR=rt, HOME=rt)
            pulse = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                      "-L", "module-native-protocol-unix", "-L", "module-null-sink",
                                      "--log-target=stderr", "--log-level=0"], env=penv,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.5)
            rec_file = os.path.join(tmp, "pulse.raw")
            rec = subprocess.Popen(["parec", "--raw", "--format=s16le", "--rate=%d" % RATE, "--channels=2",
                                    "--latency-msec=2", "-d", "null.monitor", rec_file], env=penv)
            time.sleep(0.5)
            route = {"XDG_RUNTIME_DIR": rt, "HOME": rt, "SDL_AUDIODRIVER": "pulseaudio"}
            title_run(game, cfg, route, "PulseAudio", record=rec_file)
            page_run(game, cfg, route, "PulseAudio", record=rec_file)
            rec.terminate()
            rec.wait()
    finally:
        if pulse:
            pulse.terminate()
            pulse.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)


main()
