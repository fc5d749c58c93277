#!/usr/bin/env bash
# Fails when a program or library of the build asks for a C library symbol version newer than
# the oldest system it must start on.
#   symbol_versions.sh MAX FILE|FOLDER...    e.g. MAX = 2.30
# Every ELF file named or found in a named folder is read with readelf (any architecture); the
# versions it needs (GLIBC_x.y) are compared with MAX, and the offending symbols are listed.
set -uo pipefail
max=${1:?usage: symbol_versions.sh MAX FILE|FOLDER...}
shift
newer() {  # newer A B: A is a later version than B
  [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -1)" = "$1" ]
}
files=()
for a in "$@"; do
  if [ -d "$a" ]; then
    while IFS= read -r f; do files+=("$f"); done < <(find "$a" -maxdepth 1 -type f | sort)
  else
    files+=("$a")
  fi
done
checked=0 bad=0
for f in "${files[@]}"; do
  head -c 4 "$f" 2>/dev/null | grep -q $'\x7fELF' || continue
  checked=$((checked + 1))
  worst=""
  for v in $(readelf -W -V "$f" 2>/dev/null | grep -oE 'Name: GLIBC_[0-9.]+' | sed 's/.*GLIBC_//' | sort -uV); do
    newer "$v" "$max" && worst=$v
  done
  if [ -n "$worst" ]; then
    bad=$((bad + 1))
    echo "$f needs GLIBC_$worst (newer than $max):"
    readelf -W --dyn-syms "$f" | grep -oE '[^ ]+@GLIBC_[0-9.]+' | while read -r s; do
      v=${s##*@GLIBC_}
      newer "$v" "$max" && echo "  $s"
    done | sort -u
  fi
done
[ "$checked" -gt 0 ] || { echo "no ELF file among: $*"; exit 1; }
echo "$checked files checked, $bad need a C library newer than $max"
[ "$bad" -eq 0 ]
