#!/bin/sh
# The leftover check itself: an empty tree passes, a file or a folder planted in a test
# program's scratch folder fails and is named, and clean takes it away again.
set -u
check=$(dirname "$0")/tmp_leftovers.sh
tree=$(mktemp -d "${TMPDIR:-/tmp}/leftovers_XXXXXX") || exit 1
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$tree/test_a" "$tree/test_b"
"$check" check "$tree" >/dev/null 2>&1 || fail "an empty tree was reported"
touch "$tree/test_b/12345_block.dfn"
out=$("$check" check "$tree" 2>&1) && fail "a planted file was not reported"
echo "$out" | grep -q "test_b/12345_block.dfn" || fail "the planted file is not named: $out"
mkdir -p "$tree/test_a/tovan_audio_x/deep"
out=$("$check" check "$tree" 2>&1) && fail "a planted folder was not reported"
echo "$out" | grep -q "2 entries" || fail "the count is wrong: $out"
"$check" clean "$tree" || fail "clean failed"
[ -d "$tree/test_a" ] && [ -d "$tree/test_b" ] || fail "clean removed the scratch folders"
"$check" check "$tree" >/dev/null 2>&1 || fail "the tree is not clean after clean"
echo "1 passed, 0 failed"
