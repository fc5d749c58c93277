#!/usr/bin/env bash
# Start-up and idle figures of the player's SDL window on an X server of its own (Xvfb):
#   bench/startup/startup_idle.sh [build folder, default build]
# prints `player --timing` for five starts of the demo (a second apart: a start right after
# another one waits on the X server's clean-up of the one before), then the player's CPU on
# the title and on a page waiting for a tap, reached with xdotool.
set -euo pipefail
build=${1:-build}
player=$build/bin/player game=$build/demo
for n in $(seq 100 199); do [ -e /tmp/.X11-unix/X$n ] || break; done
Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb' EXIT
for i in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
export DISPLAY=:$n
cfg=$(mktemp -d)
for run in 1 2 3 4 5; do
  sleep 1
  echo "start $run:"
  XDG_CONFIG_HOME=$cfg timeout 2 "$player" --game "$game" --timing --audio null 2>&1 | grep '^timing' || true
done
XDG_CONFIG_HOME=$cfg "$player" --game "$game" --scale 2 --audio null 2>/dev/null &
pid=$!
win=""
for i in $(seq 50); do
  win=$(xdotool search --onlyvisible --name '^Tovan$' 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break; sleep 0.1
done
xdotool windowmove "$win" 0 0
xdotool mousemove --window "$win" 20 20 click 1          # past the opening movie
hz=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' /proc/$pid/stat; }
measure() {
  local a b; a=$(cpu); sleep 5; b=$(cpu)
  awk -v t=$((b - a)) -v hz="$hz" -v what="$1" 'BEGIN { printf "%s: %.1f %% of a core\n", what, t * 100 / hz / 5 }'
}
sleep 3; measure "CPU on the title"
xdotool mousemove --window "$win" 320 300 click 1        # はじめる
sleep 6; measure "CPU on a waiting page"
kill $pid; wait $pid 2>/dev/null || true
rm -rf "$cfg"
