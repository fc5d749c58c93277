#!/bin/bash
# From installing to playing, as a new user would, on a private X server with a window manager:
# the package unpacked into a temporary root, the converter started from its desktop entry, the
# demo's desktop edition chosen by its Data folder in the folder chooser, one run finished, one
# cancelled (the outputs stay byte for byte), the play button, and the player's first page.
# Screenshots of every step land in OUT (default: build/first-run-shots).
#
#   tests/converter_gui/show_first_run.sh BUILD_DIR [SCALE] [OUT]
#
# SCALE is the desktop's font scale (GDK_DPI_SCALE). Run under xvfb-run -a, which gives the
# display. Every wait is on lasting state (the window's layout report, files) with a time limit
# scaled by TOVAN_TEST_TIME_SCALE.
set -euo pipefail
build=$(realpath "$1")
scale=${2:-1}
out=${3:-$build/first-run-shots}
mkdir -p "$out"
k=${TOVAN_TEST_TIME_SCALE:-1}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
say() { echo "show: $*"; }
fail() { echo "show: FAIL: $*" >&2; exit 1; }

# ---- The package in a temporary root, a new user's home ---------------------------------------
deb=$(ls "$build"/tovan_*.deb | head -1)
[ -f "$deb" ] || fail "no package in $build (cpack -G DEB)"
dpkg -x "$deb" "$work/root"
export HOME=$work/home
mkdir -p "$HOME/Games"
cp -r "$build/demo-src/install" "$HOME/Games/ronaki"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_RUNTIME_DIR WINEPREFIX TOVAN_REGISTRY LANGUAGE
export LANG=C.UTF-8 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GDK_DPI_SCALE=$scale
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11
export PATH=$work/root/usr/bin:$PATH
export XDG_DATA_DIRS=$work/root/usr/share:/usr/share
report=$work/report.txt
export TOVAN_DIALOG_REPORT=$report

openbox --sm-disable > /dev/null 2>&1 &
pids+=($!)
sleep 1

# ---- Reading the window's layout report -----------------------------------------------------
field() {  # field ID COLUMN: a control's column of the report (1-based, as awk counts)
  awk -F'\t' -v id="$1" -v col="$2" '$1 == "control" && $2 == id {print $col; exit}' "$report"
}
text() { field "$1" 14; }
enabled() { field "$1" 8; }
# Predicates for wait_for, read afresh at every try.
text_is() { test "$(text "$1")" = "$2"; }
text_set() { test -n "$(text "$1")"; }
enabled_is() { test "$(enabled "$1")" = "$2"; }
wait_for() {  # wait_for SECONDS WHAT COMMAND...: until the command succeeds
  local limit=$(awk -v s="$1" -v k="$k" 'BEGIN {print int(s * k * 10)}') what=$2 i
  shift 2
  for ((i = 0; i < limit; i++)); do
    if [ -s "$report" ] && grep -q '^end$' "$report" && "$@" 2> /dev/null; then return 0; fi
    sleep 0.1
  done
  echo "show: status line: $(text 1005)" >&2
  grep -E '^(box|chooser)' "$report" >&2 || true
  tail -5 "$work/converter.log" >&2 || true
  fail "waited in vain for $what"
}
click_control() {
  local x y w h cx cy
  read -r cx cy < <(awk -F'\t' '$1 == "window" {print $2, $3}' "$report")
  x=$(field "$1" 4) y=$(field "$1" 5) w=$(field "$1" 6) h=$(field "$1" 7)
  xdotool mousemove $((cx + x + w / 2)) $((cy + y + h / 2)) click 1
}
click_button() {  # a box's or the chooser's button by its label
  local r
  r=$(awk -F'\t' -v l="$1" '$1 == "button" && $6 == l {print $2 + int($4 / 2), $3 + int($5 / 2); exit}' "$report")
  [ -n "$r" ] || fail "no button $1"
  xdotool mousemove $r click 1
}
chooser_at() { awk -F'\t' '$1 == "chooser" {print $3}' "$report" | grep -qx "$1"; }
shot() {
  local xid
  xid=$(awk -F'\t' '$1 == "xid" {print $2}' "$report")
  import -window root "$out/scale-$scale-$1.png"
  say "screenshot $out/scale-$scale-$1.png"
}

# ---- The converter from its desktop entry -----------------------------------------------------
entry=$work/root/usr/share/applications/tovan-converter.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
say "desktop entry runs: $exec_line"
(cd "$HOME" && exec $exec_line > "$work/converter.log" 2>&1) &
pids+=($!)
wait_for 20 "the converter's window" grep -q '^xid' "$report"
wait_for 10 "the install folder's hint" text_set 1030
say "install folder at start: '$(text 1000)'; hint: $(text 1030)"
say "output folder at start: $(text 1001)"
[ -z "$(text 1000)" ] || fail "an installed converter starts with an install folder: $(text 1000)"
[ "$(text 1001)" = "$HOME/.local/share/tovan/game/" ] || fail "output folder $(text 1001)"
shot 1-start

# ---- The Data folder chosen in the folder chooser ------------------------------------------------
click_control 1002
wait_for 10 "the chooser at the home folder" chooser_at "$HOME"
chooser=$(xdotool search --onlyvisible --name '^フォルダの選択$' | head -1)
xdotool windowfocus --sync "$chooser"
shot 2-chooser
# The chooser fills its list after it shows a folder: a Down that came too early is pressed
# again (each list has one entry, so a second Down stays on it).
for step in Games Games/ronaki Games/ronaki/Data; do
  for ((try = 0; try < 20; try++)); do
    xdotool key --clearmodifiers Down
    sleep 0.3
    chooser_at "$HOME/$step" && break
  done
  wait_for 10 "the chooser on $step" chooser_at "$HOME/$step"
  [ "$step" = Games/ronaki/Data ] || xdotool key --clearmodifiers Return
done
shot 3-chooser-data
click_button "$(awk -F'\t' '$1 == "button" {print $6; exit}' "$report")"  # Select comes first
wait_for 10 "the Data folder in the field" text_is 1000 "$HOME/Games/ronaki/Data/"
say "install folder chosen: $(text 1000); hint: $(text 1030)"
shot 4-data-chosen

# ---- One run finished -----------------------------------------------------------------------------
click_control 1006
finished() { enabled_is 1006 1 && text_set 1032; }
wait_for 300 "the first run's end" finished
say "status: $(text 1005)"
say "summary: $(text 1032)"
game=$HOME/.local/share/tovan/game
ls -la "$game" "$game/BGM" | head -20
(cd "$game" && find . -type f | sort | xargs sha256sum) > "$work/before.sha"
shot 5-finished

# ---- One run cancelled: the outputs stay as they were -----------------------------------------
click_control 1006
wait_for 30 "the second run under way" enabled_is 1031 1
sleep 0.5
shot 6-running
click_control 1031
wait_for 60 "the cancelled run's end" text_is 1005 "中止しました."
say "status after cancel: $(text 1005)"
(cd "$game" && find . -type f | sort | xargs sha256sum) > "$work/after.sha"
cmp "$work/before.sha" "$work/after.sha" || fail "the outputs changed after the cancel"
say "outputs byte-identical after the cancel ($(wc -l < "$work/after.sha") files)"
[ ! -e "$game/__tmp.dmk" ] || fail "a temporary file stayed"
shot 7-cancelled

# The play button needs a finished run: a third run, then play.
click_control 1006
wait_for 300 "the third run's end" finished
[ "$(enabled 1033)" = 1 ] || fail "the play button is grey"
click_control 1033
for ((i = 0; i < 100 * k; i++)); do
  player=$(xdotool search --onlyvisible --name '^Tovan$' 2> /dev/null | head -1) || true
  [ -n "$player" ] && break
  sleep 0.1
done
[ -n "$player" ] || fail "no player window"
pids+=($(xdotool getwindowpid "$player" 2> /dev/null || true))
sleep $((3 * k))
import -window "$player" "$out/scale-$scale-8-player.png"
say "player window $player; screenshot $out/scale-$scale-8-player.png"
say "done"
