#!/usr/bin/env bash
# CPU per presented frame of the player's window on every renderer path, at 1x, 4x and fit to
# 1080p, as a ratio against a bare SDL program, on an Xvfb screen of 1920 x 1080 of its own:
#   bench/present/present.sh [build folder, default build] [frames per case, default 300]
set -euo pipefail
build=${1:-build} frames=${2:-300}
for n in $(seq 100 199); do [ -e /tmp/.X11-unix/X$n ] || break; done
Xvfb :$n -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb' EXIT
for i in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
cfg=$(mktemp -d)
# (the X11 driver by name: a second start of SDL in one process may otherwise fall through
# to another driver)
DISPLAY=:$n SDL_VIDEODRIVER=x11 XDG_CONFIG_HOME=$cfg SDL_AUDIODRIVER=dummy "$build/bin/bench_present" "$frames"
rm -rf "$cfg"
