#!/usr/bin/env bash
# The handheld port as a launcher starts it: the zip unpacked into a scratch root's ports
# folder, its launch script run on an X server of 640 x 480 (standing in for the panel), the
# demo's first page brought up with real input events, and the screen compared with the
# screenshot the port carries (the player's own picture of that page).
#   launch_test.sh ZIP
# The target's programs must be able to start (the cross suite runs under cmake/emulated.sh).
set -euo pipefail
zip=${1:?usage: launch_test.sh ZIP}
[ -f "$zip" ] || { echo "FAIL: no port zip $zip"; exit 1; }
for t in xvfb-run xdotool import compare unzip; do
  command -v "$t" >/dev/null || { echo "FAIL: $t is not installed"; exit 1; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovan-port.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
ports=$scratch/roms/ports
mkdir -p "$ports" "$scratch/home"
unzip -q "$zip" -d "$ports"
[ -x "$ports/Tovan.sh" ] && [ -x "$ports/tovan/player" ] || { echo "FAIL: the zip lacks Tovan.sh or tovan/player"; exit 1; }
# An emulated run is slower: waits scale with TOVAN_TEST_TIME_SCALE (default 1).
scale=${TOVAN_TEST_TIME_SCALE:-1}

cat > "$scratch/inside.sh" <<'INSIDE'
set -uo pipefail
ports=$1 scratch=$2 scale=$3
wait_for() {  # wait_for SECONDS COMMAND...: polls every half second
  local n=$(( $1 * 2 * scale )); shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.5; done
  return 1
}
# A home without a launcher's controls helper: the script finds the panel from X.
HOME=$scratch/home setsid "$ports/Tovan.sh" > "$scratch/launch.out" 2>&1 &
launcher=$!
window() { xdotool search --onlyvisible --name '^Tovan$' 2>/dev/null | head -1 | grep -q .; }
rc=0
if ! wait_for 60 window; then
  echo "FAIL: no player window appeared"; rc=1
else
  # A tap skips the opening movie; on the title, はじめる (picture 160,150 at scale 2) starts.
  sleep 2
  xdotool mousemove 20 20 click 1
  sleep $(( 4 * scale ))
  xdotool mousemove 320 300
  sleep 0.5
  xdotool click 1
  # The first page types itself out and waits complete: the screen then is the screenshot.
  same() {
    import -display "$DISPLAY" -window root "$scratch/screen.png" 2>/dev/null || return 1
    local d
    d=$(compare -metric AE -fuzz 8% "$scratch/screen.png" "$ports/tovan/screenshot.png" null: 2>&1) || true
    d=${d%% *}
    echo "$d" > "$scratch/diff"
    [[ $d =~ ^[0-9]+$ ]] && [ "$d" -lt 3000 ]  # under 1% of 640 x 480
  }
  if wait_for 40 same; then
    echo "the demo's first page is on the 640 x 480 screen ($(cat "$scratch/diff") pixels differ)"
  else
    echo "FAIL: the screen never showed the first page ($(cat "$scratch/diff" 2>/dev/null) pixels differ)"
    cp "$scratch/screen.png" "${TOVAN_PORT_FAIL_SHOT:-/dev/null}" 2>/dev/null || true
    rc=1
  fi
fi
kill -TERM -- -"$launcher" 2>/dev/null
for _ in $(seq 20); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.5; done
kill -KILL -- -"$launcher" 2>/dev/null
exit "$rc"
INSIDE
rc=0
xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp" bash "$scratch/inside.sh" "$ports" "$scratch" "$scale" || rc=$?

log=$ports/tovan/log.txt
echo "--- log.txt"; cat "$log" 2>/dev/null || true
fail() { echo "FAIL: $*"; rc=1; }
[ -f "$log" ] || fail "the launch script wrote no log.txt"
grep -q "panel 640x480, picture at 2x, fullscreen" "$log" || fail "the panel was not found as 640x480"
grep -q "no game in .* yet: playing the demo" "$log" || fail "the first run did not point at converting the game"
grep -q "converter --install" "$log" || fail "the first-run note does not say how to convert"
[ -d "$ports/tovan/conf" ] && [ -f "$ports/tovan/conf/first-run-done" ] || fail "the settings folder is not in the port's folder"
[ -d "$scratch/home/.config/tovan" ] && fail "the player wrote into the home folder instead of the port's"
[ "$rc" -eq 0 ] && echo "PASS"
exit "$rc"
