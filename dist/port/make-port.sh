#!/usr/bin/env bash
# Makes the folder and zip that handheld launchers install, from a cross-built tree:
#   make-port.sh ARCH TREE SYSROOT_DIR OUT     (as ./run port ARCH does)
# OUT/tovan-ARCH/ holds Tovan.sh (the launch script) and tovan/ (the player, its decoder
# overlay, the libraries a firmware lacks from the Debian 11 root, the Japanese font, the demo
# game, README, licences, metadata and a 640 x 480 screenshot the player took);
# OUT/tovan-ARCH.zip is the same for the launcher.
set -euo pipefail
arch=${1:?usage: make-port.sh ARCH TREE SYSROOT_DIR OUT}
tree=${2:?}; sysdir=${3:?}; out=${4:?}
mkdir -p "$out"
tree=$(cd "$tree" && pwd) sysdir=$(cd "$sysdir" && pwd) out=$(cd "$out" && pwd)
src=$(cd "$(dirname "$0")" && pwd)
case "$arch" in
  aarch64) triple=aarch64-linux-gnu qemu=qemu-aarch64 ;;
  armhf) triple=arm-linux-gnueabihf qemu=qemu-arm ;;
  *) echo "make-port: unknown architecture $arch" >&2; exit 2 ;;
esac
root=$sysdir/root
for f in "$tree/bin/player" "$tree/bin/Morvasku.ovl" "$tree/demo/tovan.dat"; do
  [ -f "$f" ] || { echo "make-port: $f is missing (build the tree first)" >&2; exit 1; }
done

stage=$out/tovan-$arch
rm -rf "$stage" "$out/tovan-$arch.zip"
mkdir -p "$stage/tovan/libs" "$stage/tovan/fonts" "$stage/tovan/licenses" "$stage/tovan/demo" \
  "$stage/tovan/game"
port=$stage/tovan

install -m 755 "$src/launch.sh" "$stage/Tovan.sh"
for f in player Morvasku.ovl; do
  "$triple-strip" -o "$port/$f" "$tree/bin/$f"
done
chmod 755 "$port/player"
(cd "$tree/demo" && cp -r tovan.dat tovan.dsn tovan.dvc tovan.dfn OPENING.DMV BGM "$port/demo/")
# The README's controls: the pad's part of the player's own --help, so it is always the
# table this player has.
controls=$("$qemu" -L "$root" "$port/player" --help 2>&1 | sed -n '/^  game controller/,/^$/p' | sed '/^$/d')
[ -n "$controls" ] || { echo "make-port: the player's --help lists no game controller table" >&2; exit 1; }
awk -v c="$controls" '{ if ($0 == "@CONTROLS@") print c; else print }' "$src/README.md" > "$port/README.md"
cp "$src/gameinfo.xml" "$port/"
sed "s/@ARCH@/$arch/" "$src/port.json" > "$port/port.json"
cat > "$port/game/README.txt" <<'TXT'
Put your converted game here (tovan.dat and the files beside it): convert your edition's
data on a computer with tovan's converter, see ../README.md.
TXT

# Libraries: what the player and the overlay need, followed through the root, except what
# every firmware has (the C and C++ runtime, zlib) and SDL2, which must be the firmware's own
# (it knows the device's display and sound).
firmware='^(ld-linux.*|libc\.so\..*|libm\.so\..*|libdl\.so\..*|libpthread\.so\..*|librt\.so\..*|libstdc\+\+\.so\..*|libgcc_s\.so\..*|libSDL2-2\.0\.so\..*|libz\.so\..*)$'
find_lib() {
  for d in "$root/lib/$triple" "$root/usr/lib/$triple" "$root/lib" "$root/usr/lib"; do
    [ -e "$d/$1" ] && { readlink -f "$d/$1"; return 0; }
  done
  return 1
}
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
todo=($(needed "$port/player") $(needed "$port/Morvasku.ovl"))
shipped=()
while [ ${#todo[@]} -gt 0 ]; do
  lib=${todo[0]}; todo=("${todo[@]:1}")
  [[ $lib =~ $firmware ]] && continue
  [ -e "$port/libs/$lib" ] && continue
  path=$(find_lib "$lib") || { echo "make-port: $lib is not in the target root" >&2; exit 1; }
  cp "$path" "$port/libs/$lib"
  shipped+=("$lib")
  todo+=($(needed "$path"))
done

# Licences: the copyright file of the Debian package of each library and of the font, found
# through a list of every package's files.
index=$out/packages-files.txt
for d in "$sysdir"/apt/debs/*.deb; do
  p=$(dpkg-deb -f "$d" Package)
  dpkg-deb -c "$d" | awk -v p="$p" '{print p, $6}'
done > "$index"
pkgs=()
for lib in "${shipped[@]}"; do
  real=$(basename "$(find_lib "$lib")")
  pkgs+=($(awk -v f="$real" '{n = split($2, a, "/"); if (a[n] == f) print $1}' "$index"))
done
pkgs+=($(awk '$2 ~ /\/ipag\.ttf$/ {print $1}' "$index"))
for p in $(printf '%s\n' "${pkgs[@]}" | sort -u); do
  [ -f "$root/usr/share/doc/$p/copyright" ] && cp "$root/usr/share/doc/$p/copyright" "$port/licenses/$p.copyright"
done
rm -f "$index"

# The Japanese font of the menus, and fontconfig told to look beside its file.
font=$(find "$sysdir/fonts" -name ipag.ttf | head -1)
[ -n "$font" ] || { echo "make-port: the IPA Gothic font is not in the target root" >&2; exit 1; }
cp "$font" "$port/fonts/"
cp "$src/fonts.conf" "$port/fonts/"

# The screenshot: the player's own picture of the demo's first page (it runs headless under
# the emulator, on a virtual clock), at 640 x 480 as a 640 x 480 panel shows it.
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
printf '%s\n' "300 tap 10 10" "1800 move 160 150" "2000 tap 160 150" "5600 tap 10 10" \
  "6500 screenshot $shots/page.png" > "$shots/input.txt"
cp -r "$port/demo" "$shots/game"
XDG_CONFIG_HOME=$shots/conf XDG_DATA_HOME=$shots/data FONTCONFIG_FILE=$port/fonts/fonts.conf \
  XDG_CACHE_HOME=$shots/cache "$qemu" -L "$root" "$port/player" --game "$shots/game" \
  --backend headless --input "$shots/input.txt" --run-for 6600 >/dev/null
convert "$shots/page.png" -filter point -resize 640x480 "$port/screenshot.png"

(cd "$stage" && rm -f "../tovan-$arch.zip" && zip -qr -X "../tovan-$arch.zip" Tovan.sh tovan)
echo "make-port: $out/tovan-$arch.zip ($(du -h "$out/tovan-$arch.zip" | cut -f1)), libraries: ${shipped[*]}"
