#!/bin/bash
# Starts tovan on a Linux handheld: the launcher runs this script from its ports folder, beside
# the folder tovan/ that holds the player, its libraries and the game.
here=$(cd "$(dirname "$0")" && pwd)
dir=$here/tovan
cd "$dir" || exit 1

# The launcher's controls helper, where one is installed, knows the device: its pad mapping
# (sdl_controllerconfig), its panel (DISPLAY_WIDTH, DISPLAY_HEIGHT) and how to reach the console.
for c in "${XDG_DATA_HOME:-$HOME/.local/share}/PortMaster/control.txt" \
         /opt/system/Tools/PortMaster/control.txt /opt/tools/PortMaster/control.txt \
         /roms/ports/PortMaster/control.txt /storage/roms/ports/PortMaster/control.txt; do
  if [ -f "$c" ]; then
    # shellcheck disable=SC1090
    . "$c"
    command -v get_controls >/dev/null 2>&1 && get_controls
    break
  fi
done
[ -n "${sdl_controllerconfig:-}" ] && export SDL_GAMECONTROLLERCONFIG="$sdl_controllerconfig"

# Everything the player writes stays in the port's folder: settings, saves, screenshots.
export XDG_CONFIG_HOME=$dir/conf XDG_DATA_HOME=$dir/data XDG_CACHE_HOME=$dir/cache \
  XDG_STATE_HOME=$dir/state XDG_PICTURES_DIR=$dir/screenshots
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_PICTURES_DIR"
# The libraries the firmware lacks, and the Japanese font the menus need.
export LD_LIBRARY_PATH=$dir/libs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export FONTCONFIG_FILE=$dir/fonts/fonts.conf

log=$dir/log.txt
say() {  # a line for the log and, where the launcher left one, the console
  echo "$*" >> "$log"
  [ -w /dev/tty0 ] && echo "$*" > /dev/tty0 2>/dev/null
  return 0
}
: > "$log"

# The panel: from the controls helper, else the framebuffer's mode, else the X screen, else
# the most common panel. The player's fullscreen takes the panel's own resolution and shows
# the 320 x 240 picture at the largest scale that fits it.
w=${DISPLAY_WIDTH:-} h=${DISPLAY_HEIGHT:-}
if [ -z "$w" ] && [ -r /sys/class/graphics/fb0/modes ]; then
  mode=$(grep -oE '[0-9]+x[0-9]+' /sys/class/graphics/fb0/modes | head -1)
  w=${mode%x*} h=${mode#*x}
fi
if [ -z "$w" ] && [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null 2>&1; then
  mode=$(xdpyinfo 2>/dev/null | grep -oE 'dimensions: +[0-9]+x[0-9]+' | grep -oE '[0-9]+x[0-9]+')
  w=${mode%x*} h=${mode#*x}
fi
case "$w$h" in ''|*[!0-9]*) w=640 h=480 ;; esac
scale=$(( w / 320 < h / 240 ? w / 320 : h / 240 ))
[ "$scale" -ge 1 ] || scale=1
say "tovan: panel ${w}x${h}, picture at ${scale}x, fullscreen"

# First run: the game itself is the reader's own edition, converted on a computer; until it is
# in game/, the demo shows that the port works.
game=$dir/game
if [ ! -f "$game/tovan.dat" ]; then
  game=$dir/demo
  if [ ! -f "$dir/conf/first-run-done" ]; then
    say "tovan: no game in $dir/game yet: playing the demo."
    say "tovan: to play your edition, convert its data on a computer (see README.md):"
    say "  converter --install /path/to/your/edition --output game"
    say "  then copy the folder game/ into $dir/"
    touch "$dir/conf/first-run-done"
  fi
fi

./player --game "$game" --fullscreen >> "$log" 2>&1
rc=$?
say "tovan: player ended ($rc)"
exit "$rc"
