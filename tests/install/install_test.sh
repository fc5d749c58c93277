#!/usr/bin/env bash
# Installation checks on a throw-away root.
#   install_test.sh tree BUILD SOURCE      `cmake --install` into a temporary prefix
#   install_test.sh package BUILD SOURCE   the Debian package made by CPack, unpacked by dpkg-deb
# Either way the installed tree is checked the same: the six programs (the player and the
# converter as tovan and tovan-converter) and nothing else in bin/, the two libraries in
# lib/tovan/ and found there by the installed programs, every program's --help and its manual
# page (clean under man --warnings), desktop entries that desktop-file-validate accepts, every
# icon they name at every size, and modes 755/644 on every folder and file when the install or
# the package was made under umask 000 and 077. A damaged install (the libraries missing from
# lib/tovan/) loads nothing planted in the game folder, the current folder or an empty entry
# of LD_LIBRARY_PATH, and says where it looked. The package's Depends must name the package of
# every library its programs need, and lintian --pedantic finds no error or warning in it.
set -euo pipefail
mode=$1 build=$2 source=$3
programs=(tovan tovan-arc tovan-converter tovan-movie tovan-scn tovan-wbpack)
icon_sizes=(16 22 24 32 48 64 128 256)
work=$(mktemp -d "${TMPDIR:-/tmp}/tovan_install_XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every folder 755, every program 755, every other file 644.
check_modes() {  # check_modes ROOT WHAT
  local bad
  bad=$(find "$1" -mindepth 1 \( -type d ! -perm 755 \) -o \( -type f -path '*/bin/*' ! -perm 755 \) \
    -o \( -type f ! -path '*/bin/*' ! -perm 644 \) -printf '%m %P\n' | head -5)
  [ -z "$bad" ] || fail "$2: modes other than 755/644: $bad"
}

check_tree() {  # check_tree PREFIX
  local usr=$1
  [ "$(ls "$usr/bin" | tr '\n' ' ')" = "${programs[*]} " ] ||
    fail "bin/ holds $(ls "$usr/bin" | tr '\n' ' '), not just the programs"
  for lib in Morvasku.ovl GOGO.DLL; do
    file -L "$usr/lib/tovan/$lib" | grep -q 'ELF.*shared object' || fail "no $lib in lib/tovan"
  done
  for p in "${programs[@]}"; do
    "$usr/bin/$p" --help > "$work/help.txt" 2>&1 || fail "$p --help ended with $?"
    grep -qi usage "$work/help.txt" || fail "$p --help printed no usage"
    local page=$usr/share/man/man1/$p.1.gz
    [ -f "$page" ] || fail "no manual page for $p"
    MANWIDTH=80 man --warnings -E UTF-8 -l "$page" > "$work/page.txt" 2> "$work/warn.txt" ||
      fail "man cannot format $p.1"
    [ ! -s "$work/warn.txt" ] || fail "$p.1: $(cat "$work/warn.txt")"
    grep -q "^NAME" "$work/page.txt" || fail "$p.1 has no NAME section"
  done
  for entry in "$usr"/share/applications/*.desktop; do
    desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$usr/bin/$exec" ] || fail "$entry starts $exec, which is not installed"
    for n in "${icon_sizes[@]}"; do
      file "$usr/share/icons/hicolor/${n}x${n}/apps/$icon.png" | grep -q "PNG image data, $n x $n" ||
        fail "no ${n}x${n} icon $icon"
    done
    file "$usr/share/icons/hicolor/scalable/apps/$icon.svg" | grep -q SVG || fail "no SVG icon $icon"
  done
  [ "$(ls "$usr"/share/applications/*.desktop | wc -l)" -eq 2 ] || fail "not two desktop entries"

  # The player loads its decoder overlay at start-up: the dynamic loader reports where from.
  cp -r "$build/demo" "$work/game"
  LD_DEBUG=files "$usr/bin/tovan" --game "$work/game" --backend headless --run-for 200 \
    > /dev/null 2> "$work/player.txt" || fail "the installed player ended with $?"
  grep -q "file=$usr/bin/../lib/tovan/Morvasku.ovl .*dynamically loaded" "$work/player.txt" ||
    fail "the installed player did not load lib/tovan/Morvasku.ovl"
  # The converter names the encoder it found in its status line.
  mkdir -p "$work/empty"
  "$usr/bin/tovan-converter" --install "$work/empty" --output "$work/empty" --registry "$work/reg" \
    --no-main --no-font --no-bgm --no-se --no-voice < /dev/null > "$work/conv.txt" 2>&1 ||
    fail "the installed converter ended with $?"
  grep -q "GOGO.DLL [0-9]" "$work/conv.txt" || fail "the installed converter found no encoder: $(cat "$work/conv.txt")"
  # Without --output an installed converter writes where an installed player looks for its
  # game, never into its own bin/; the player then finds it with no --game from any folder.
  XDG_DATA_HOME="$work/data" "$usr/bin/tovan-converter" --install "$build/demo-src/install" \
    --registry "$work/reg" --yes --no-font --no-bgm --no-se --no-voice < /dev/null \
    > "$work/conv2.txt" 2>&1 || fail "the installed converter's default run ended with $?"
  [ -f "$work/data/tovan/game/tovan.dat" ] ||
    fail "no tovan.dat in \$XDG_DATA_HOME/tovan/game: $(cat "$work/conv2.txt")"
  [ ! -e "$usr/bin/tovan.dat" ] || fail "the installed converter wrote into bin/"
  cp "$build/demo/tovan.dfn" "$work/data/tovan/game/"
  (cd "$work/empty" && XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/cfg" \
    "$usr/bin/tovan" --backend headless --run-for 200 > /dev/null 2> "$work/player2.txt") ||
    fail "the installed player found no game in \$XDG_DATA_HOME/tovan/game: $(cat "$work/player2.txt")"
  check_damaged "$usr"
}

# A damaged install: the libraries are gone from lib/tovan/ and copies are planted in the game
# folder and the current folder, with an empty entry (the current folder) in LD_LIBRARY_PATH.
# Neither program loads one, and each says where it looked.
check_damaged() {  # check_damaged PREFIX
  local copy=$work/damaged
  cp -a "$1" "$copy"
  mkdir -p "$work/planted"
  for lib in Morvasku.ovl GOGO.DLL; do
    mv "$copy/lib/tovan/$lib" "$work/planted/"
    cp "$work/planted/$lib" "$work/game/"
  done
  (cd "$work/planted" && LD_LIBRARY_PATH=":$work/planted" LD_DEBUG=files "$copy/bin/tovan" \
    --game "$work/game" --backend headless --run-for 200 > /dev/null 2> "$work/damaged.txt") ||
    fail "the damaged player ended with $?: $(grep -v '^ *[0-9]*:' "$work/damaged.txt")"
  # The loader names every file it tries; none may be a planted one, and none is set up.
  ! grep -E "file=($work/planted|$work/game|[^/]).*Morvasku|calling init: .*Morvasku" "$work/damaged.txt" ||
    fail "the damaged player tried a planted decoder"
  grep -q "Morvasku.ovl is missing (looked for: $copy/bin/Morvasku.ovl, $copy/lib/tovan/Morvasku.ovl)" \
    "$work/damaged.txt" || fail "the damaged player did not say where it looked: $(grep -v '^ *[0-9]*:' "$work/damaged.txt")"
  (cd "$work/planted" && LD_LIBRARY_PATH=":$work/planted" LD_DEBUG=files "$copy/bin/tovan-converter" \
    --install "$work/game" --output "$work/empty" --registry "$work/reg" --no-main --no-font \
    --no-bgm --no-se --no-voice < /dev/null > "$work/damaged-conv.txt" 2>&1) ||
    fail "the damaged converter ended with $?"
  ! grep -E "file=($work/planted|$work/game|[^/]).*GOGO|calling init: .*GOGO" "$work/damaged-conv.txt" ||
    fail "the damaged converter tried a planted encoder"
  grep -q "GOGO.DLL is missing (looked for: $copy/bin/GOGO.DLL, $copy/lib/tovan/GOGO.DLL" \
    "$work/damaged-conv.txt" || fail "the damaged converter did not say where it looked"
  rm -rf "$copy" "$work/planted"
}

# The Debian package that holds a library file, by the names the file can go by on a merged /usr.
owner_of() {
  local path=$1 real pkg
  real=$(realpath "$path")
  for p in "$path" "/usr$path" "${path#/usr}" "$real" "/usr$real" "${real#/usr}"; do
    pkg=$(dpkg -S "$p" 2> /dev/null | sed -n '1s/[:,].*//p') || true
    [ -n "$pkg" ] && echo "$pkg" && return 0
  done
  return 1
}

# Every library a program or library of the package needs directly comes from a package its
# Depends names (the C library's own package included), so a clean system gets them all.
check_depends() {  # check_depends DEB ROOT
  local names f so path pkg
  names=" $(dpkg-deb -f "$1" Depends | sed 's/([^)]*)//g; s/[,|]/ /g' | tr -s ' ') "
  for f in "$2"/usr/bin/* "$2"/usr/lib/tovan/*; do
    ldd "$f" > "$work/ldd.txt" || fail "ldd cannot read $f"
    for so in $(objdump -p "$f" | awk '/NEEDED/ {print $2}'); do
      # "lib.so => /path (addr)", or for the dynamic loader "/path/ld-linux.so (addr)".
      path=$(awk -v so="$so" '$1 == so && $2 == "=>" {print $3}
        $2 ~ /^\(/ && $1 ~ ("/" so "$") {print $1}' "$work/ldd.txt" | head -1)
      [ -n "$path" ] && [ "$path" != "not" ] || fail "$so, needed by $f, is not on this machine"
      pkg=$(owner_of "$path") || fail "no Debian package owns $path"
      [[ $names == *" $pkg "* ]] || fail "$so comes from $pkg, which Depends does not name: $names"
    done
  done
}

case "$mode" in
  tree)
    (umask 000 && cmake --install "$build" --prefix "$work/usr" > /dev/null)
    check_modes "$work/usr" "cmake --install under umask 000"
    rm -rf "$work/usr"
    (umask 077 && cmake --install "$build" --prefix "$work/usr" > /dev/null)
    check_modes "$work/usr" "cmake --install under umask 077"
    check_tree "$work/usr"
    ;;
  package)
    for mask in 000 077; do
      (umask $mask && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg$mask" > "$work/cpack.txt" 2>&1) ||
        { cat "$work/cpack.txt"; fail "cpack failed"; }
      debs=("$work"/pkg$mask/tovan_*.deb)
      [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
      deb=${debs[0]}
      bad=$(dpkg-deb -c "$deb" | awk '$1 != "drwxr-xr-x" && $1 != "-rw-r--r--" &&
        !($1 == "-rwxr-xr-x" && $6 ~ /^\.\/usr\/bin\//) {print $1, $6}' | head -5)
      [ -z "$bad" ] || fail "the package made under umask $mask holds other modes than 755/644: $bad"
    done
    [ "$(dpkg-deb -f "$deb" Package)" = tovan ] || fail "the package is not named tovan"
    dpkg-deb -e "$deb" "$work/control"
    for script in preinst postinst prerm postrm triggers; do
      [ ! -e "$work/control/$script" ] || fail "the package has a $script; it needs none"
    done
    # lintian keeps a cache in TMPDIR that it leaves behind: give it the work folder.
    TMPDIR=$work lintian --pedantic --fail-on error,warning \
      "$deb" > "$work/lintian.txt" 2>&1 || fail "lintian: $(cat "$work/lintian.txt")"
    dpkg-deb -x "$deb" "$work/root"
    check_depends "$deb" "$work/root"
    check_tree "$work/root/usr"
    ;;
  *) fail "unknown mode $mode" ;;
esac
echo "install_test $mode: passed"
