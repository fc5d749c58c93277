#!/usr/bin/env bash
# Runs ./run test N times in a row (default 10) beside a load on every core, to show that no
# test depends on the machine being idle; stops at the first failing run and keeps its log.
#   tests/soak.sh [N]            load from stress-ng (package stress-ng)
# Logs go to build/soak/run-<i>.log.
set -uo pipefail
cd "$(dirname "$0")/.."
n=${1:-10}
command -v stress-ng >/dev/null || { echo "soak: stress-ng is not installed (apt-get install stress-ng)" >&2; exit 2; }
mkdir -p build/soak
stress-ng --cpu "$(nproc)" --cpu-load 60 --timeout 0 --quiet &
load=$!
trap 'kill $load 2>/dev/null; wait $load 2>/dev/null' EXIT
for i in $(seq 1 "$n"); do
  start=$(date +%s)
  if ./run test > "build/soak/run-$i.log" 2>&1; then
    echo "soak: run $i of $n passed in $(( $(date +%s) - start )) s"
  else
    echo "soak: run $i of $n FAILED after $(( $(date +%s) - start )) s; see build/soak/run-$i.log" >&2
    grep -E "\(Failed\)|\(Timeout\)|run: .* failed" "build/soak/run-$i.log" | head -20 >&2
    exit 1
  fi
done
echo "soak: $n passed, 0 failed"
