#!/usr/bin/env bash
# Runs ./run test N times in a row (default 10) beside a load on every core, to show that no
# test depends on the machine being idle; stops at the first failing run and keeps its log.
#   tests/soak.sh [N]            load from stress-ng (package stress-ng)
#   SOAK_LOAD=none tests/soak.sh [N]   no load of its own (beside a load the machine has already,
#                                      a parallel build, say)
# Logs go to build/soak/run-<i>.log; each line gives the load average the run saw.
set -uo pipefail
cd "$(dirname "$0")/.."
n=${1:-10}
mkdir -p build/soak
if [ "${SOAK_LOAD:-stress}" != none ]; then
  command -v stress-ng >/dev/null || { echo "soak: stress-ng is not installed (apt-get install stress-ng)" >&2; exit 2; }
  stress-ng --cpu "$(nproc)" --cpu-load 60 --timeout 0 --quiet &
  load=$!
  trap 'kill $load 2>/dev/null; wait $load 2>/dev/null' EXIT
fi
for i in $(seq 1 "$n"); do
  start=$(date +%s)
  if ./run test > "build/soak/run-$i.log" 2>&1; then
    echo "soak: run $i of $n passed in $(( $(date +%s) - start )) s (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  else
    echo "soak: run $i of $n FAILED after $(( $(date +%s) - start )) s; see build/soak/run-$i.log" >&2
    grep -E "\(Failed\)|\(Timeout\)|run: .* failed" "build/soak/run-$i.log" | head -20 >&2
    exit 1
  fi
done
echo "soak: $n passed, 0 failed"
