#!/usr/bin/env bash
# Makes a target system root for a cross build from Debian 11 (bullseye) packages:
#   cmake/sysroot.sh ARCH DIR      ARCH = aarch64 | armhf
# The packages are resolved and fetched with apt through a private configuration and state
# under DIR/apt (the machine's own apt state, lists and cache are neither read nor changed) and
# unpacked with dpkg -x into DIR/root. Nothing is installed into the host system.
# The archive is the one the machine's own apt sources name (its host, suite bullseye), or
# TOVAN_DEBIAN_MIRROR (a URL ending in /debian) when set.
set -euo pipefail
arch=${1:?usage: sysroot.sh aarch64|armhf DIR}
dir=${2:?usage: sysroot.sh aarch64|armhf DIR}
case "$arch" in
  aarch64) deb_arch=arm64 ;;
  armhf) deb_arch=armhf ;;
  *) echo "sysroot: unknown architecture $arch (aarch64 or armhf)" >&2; exit 2 ;;
esac
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
root=$dir/root
stamp=$dir/root.done

# What the build and the tests link against or run on the target, and the target's C++
# library of the same age as its C library (the programs must start on such systems).
packages=(libc6-dev libstdc++-10-dev libsdl2-dev libmpg123-dev libmp3lame-dev libfreetype-dev
  libfontconfig-dev libpng-dev libjpeg62-turbo-dev libturbojpeg0-dev zlib1g-dev libgtest-dev
  libgmock-dev libbenchmark-dev libx11-dev libwebsockets-dev liblz4-dev mpg123 fonts-ipafont-gothic)
want="$arch ${packages[*]}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi

mirror=${TOVAN_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
  # The first Debian archive the machine's sources name, in either source format.
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null |
    grep -v '^\s*#' | grep -oE '(https?)://[^ ]+/debian/?( |$)' | head -1 | tr -d ' ' || true)
  mirror=${mirror%/}
fi
[ -n "$mirror" ] || { echo "sysroot: no Debian archive in the apt sources; set TOVAN_DEBIAN_MIRROR" >&2; exit 1; }

apt=$dir/apt
rm -rf "$apt"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/etc/apt.conf.d" \
  "$apt/etc/preferences.d" "$apt/etc/sources.list.d" "$apt/debs"
: > "$apt/status"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb [arch=$deb_arch signed-by=$keyring] $mirror bullseye main" > "$apt/etc/sources.list"
cat > "$apt/apt.conf" <<CONF
Dir::State "$apt";
Dir::State::Lists "$apt/lists";
Dir::State::status "$apt/status";
Dir::Cache "$apt/cache";
Dir::Etc "$apt/etc";
Dir::Etc::SourceList "$apt/etc/sources.list";
Dir::Etc::SourceParts "$apt/etc/sources.list.d";
Dir::Etc::Parts "$apt/etc/apt.conf.d";
Dir::Etc::PreferencesParts "$apt/etc/preferences.d";
APT::Architecture "$deb_arch";
APT::Architectures { "$deb_arch"; };
APT::Install-Recommends "false";
Acquire::Languages "none";
Debug::NoLocking "true";
APT::Sandbox::User "root";
CONF
export APT_CONFIG=$apt/apt.conf
echo "sysroot: package lists of bullseye/$deb_arch"
apt-get update -qq
# Every package the list needs, resolved against an empty system (an empty status and cache,
# so nothing the host has is taken as already there).
apt-get install -y -qq --print-uris "${packages[@]}" > "$apt/uris"
names=()
while read -r uri file size hash; do
  f=${file%.deb}
  n=${f%%_*}; rest=${f#*_}; v=${rest%_*}
  v=${v//%3a/:}
  names+=("$n:$deb_arch=$v")
done < <(grep -oE "^'[^']+' [^ ]+ [0-9]+ [^ ]+" "$apt/uris" | tr -d "'")
[ ${#names[@]} -gt 0 ] || { echo "sysroot: apt resolved no packages" >&2; exit 1; }
echo "sysroot: fetching ${#names[@]} packages"
(cd "$apt/debs" && apt-get download -qq "${names[@]}")

rm -rf "$root"
mkdir -p "$root"
for d in "$apt"/debs/*.deb; do dpkg -x "$d" "$root"; done
# Absolute links would point into the host: made relative to the root, so the tools (and the
# linker above all) stay inside it.
find "$root" -type l -lname '/*' | while read -r link; do
  target=$(readlink "$link")
  rel=$(realpath -m --relative-to="$(dirname "$link")" "$root$target")
  ln -sfn "$rel" "$link"
done
# CMake package files that name a library by its absolute path (benchmark names librt) are
# pointed into the root.
grep -rlE '["; ]/(usr/)?lib/' "$root/usr/lib"/*/cmake "$root/usr/lib/cmake" "$root/usr/share/cmake" 2>/dev/null |
  while read -r f; do sed -i -E "s#([\"; ])/((usr/)?lib/)#\\1$root/\\2#g" "$f"; done || true
# Folders an emulator would see instead of the host's own (it looks a path up in the root
# first): the host's scratch and state folders, and its fonts, which fontconfig lists by
# folder. The fonts are kept beside the root (the handheld port ships the Japanese one).
rm -rf "$dir/fonts"
[ -d "$root/usr/share/fonts" ] && mv "$root/usr/share/fonts" "$dir/fonts"
rm -rf "$root/tmp" "$root/var" "$root/run" "$root/dev" "$root/proc" "$root/sys" "$root/home"
echo "$want" > "$stamp"
echo "sysroot: $(du -sh "$root" | cut -f1) in $root"
