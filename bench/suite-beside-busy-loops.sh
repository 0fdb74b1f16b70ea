#!/usr/bin/env bash
# The whole test suite beside N busy loops (default 8): the check that CI
# passes on a shared, busy machine. Not a timed test: it reports how long the
# suite took and the load average around it, and fails where a test fails.
# Usage: bash bench/suite-beside-busy-loops.sh [N] [extra ctest arguments]
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
loops="${1:-8}"
shift || true

pids=()
stop_loops() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
}
trap stop_loops EXIT INT TERM
for _ in $(seq "$loops"); do
  (while :; do :; done) &
  pids+=("$!")
done

echo "busy loops: $loops; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
status=0
(cd "$root" && bash scripts/with-session.sh ctest --preset default -j "$(nproc)" "$@") || status=$?
end=$(date +%s)
echo "suite: $((end - start)) s, exit $status; load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
