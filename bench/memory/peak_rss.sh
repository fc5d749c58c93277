#!/usr/bin/env bash
# Peak resident memory of the player on the demo, as the kernel counts it (the high-water
# mark of the process's resident set: VmHWM, the ru_maxrss of the finished child):
#   bench/memory/peak_rss.sh [ARCH]     ARCH = aarch64 or armhf (under qemu-user, from
#                                       build-ARCH), or none (the machine's own build/)
# Three runs, each of a fresh process:
#   tour      headless, the ./run play tour (opening movie with its sound, title, pages with
#             voices and music, a choice, the system menu), 18 s of game time
#   window    the SDL backend (offscreen video, so no display is needed) in real time for
#             20 s, then SIGTERM: the movie, the title and the first pages played as a reader
#             would
#   baseline  under qemu: a target program that prints and ends (`player --help`): what the
#             emulator and the C libraries hold before the game does anything
# The handheld target: the program's figure under 32 MiB for tour and window on aarch64 (on
# the device there is no emulator, so the program's own mappings are what it holds).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
arch=${1:-}
if [ -n "$arch" ]; then
  case "$arch" in aarch64) q=qemu-aarch64 ;; armhf) q=qemu-arm ;; *) echo "usage: $0 [aarch64|armhf]" >&2; exit 2 ;; esac
  tree=$top/build-$arch
  run=("$q" -L "$tree/sysroot/root")
else
  tree=$top/build
  run=()
fi
player=$tree/bin/player
[ -x "$player" ] && [ -f "$tree/demo/tovan.dat" ] || { echo "build the tree first (./run cross $arch)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tovan-rss.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$tree/demo" "$work/game"   # saves go beside the game: the tree's stays as it is
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache

{
  echo "300 tap 10 10"; echo "1800 move 160 150"; echo "2000 tap 160 150"
  for t in $(seq 3000 400 14600); do echo "$t tap 10 10"; done
  echo "16500 key b"
} | sort -n -s > "$work/input.txt"

# peak TIMEOUT_S COMMAND...: prints two figures in KiB. First the child's high-water mark as
# the kernel keeps it (ru_maxrss, the VmHWM of the whole process: under qemu-user the
# emulator's own code, heap and translated code too). Then the largest resident set of the
# target program's own mappings, sampled every 50 ms from the kernel's per-mapping counts
# (/proc/PID/smaps): under qemu-user on a 64-bit machine the target's memory lies below 1 TiB
# and the emulator's above; without an emulator, all of the process.
peak() {
  local limit=$1; shift
  python3 - "$limit" "${arch:+guest}" "$@" <<'PY'
import resource, signal, subprocess, sys, time
limit = float(sys.argv[1]); guest = sys.argv[2] == "guest"; cmd = sys.argv[3:]
def own(pid):
    total, count = 0, True
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                if line[0] in "0123456789abcdef" and "-" in line.split(" ", 1)[0]:
                    count = not guest or int(line.split("-", 1)[0], 16) < (1 << 40)
                elif line.startswith("Rss:") and count:
                    total += int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return 0
    return total
p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
start, best, stopped = time.monotonic(), 0, False
while p.poll() is None:
    best = max(best, own(p.pid))
    if limit > 0 and not stopped and time.monotonic() - start > limit:
        p.send_signal(signal.SIGTERM)
        stopped = True
    if stopped and time.monotonic() - start > limit + 10:
        p.kill()
    time.sleep(0.05)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, best)
PY
}
report() {  # report NAME "HWM OWN"
  set -- "$1" $2
  printf '%-9s process %6d KiB (%5.1f MiB)   program %6d KiB (%5.1f MiB)\n' "$1" "$2" \
    "$(awk "BEGIN{print $2 / 1024}")" "$3" "$(awk "BEGIN{print $3 / 1024}")"
}

tour=$(peak 0 "${run[@]}" "$player" --game "$work/game" --backend headless \
  --input "$work/input.txt" --run-for 18000 --audio null)
window=$(SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy peak 20 "${run[@]}" "$player" \
  --game "$work/game" --scale 2)
echo "peak resident memory of the player on the demo (${arch:-$(uname -m)}${arch:+, under qemu-user}):"
report tour "$tour"
report window "$window"
if [ -n "$arch" ]; then
  report baseline "$(peak 0 "${run[@]}" "$player" --help)"
fi
