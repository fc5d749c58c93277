#!/bin/sh
# The tests' scratch folders: every test program runs with TMPDIR set to a folder of its own
# under the given tree (build/test-tmp/<program>/), and removes what it made there.
#   tmp_leftovers.sh clean TREE   empties every folder of the tree before a run
#   tmp_leftovers.sh check TREE   lists what a run left behind; exit status 1 when anything is
set -eu
mode=${1:-}; tree=${2:-}
[ -n "$tree" ] || { echo "usage: tmp_leftovers.sh clean|check TREE" >&2; exit 2; }
case "$mode" in
  clean)
    mkdir -p "$tree"
    find "$tree" -mindepth 2 -maxdepth 2 -exec rm -rf {} +
    ;;
  check)
    [ -d "$tree" ] || { echo "tmp_leftovers: no folder $tree" >&2; exit 2; }
    left=$(find "$tree" -mindepth 2 -maxdepth 2 | sort)
    if [ -n "$left" ]; then
      n=$(printf '%s\n' "$left" | wc -l)
      echo "tmp_leftovers: the tests left $n entries in their scratch folders:" >&2
      printf '%s\n' "$left" | sed 's/^/  /' | head -50 >&2
      exit 1
    fi
    echo "tmp_leftovers: nothing left in $tree"
    ;;
  *) echo "usage: tmp_leftovers.sh clean|check TREE" >&2; exit 2 ;;
esac
