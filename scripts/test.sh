#!/usr/bin/env bash
# Installs, builds and runs every test inside one Xvfb display and one D-Bus session.
# Extra arguments go to ctest (for example -R Zybase or -L fuzz).
# The whole run (default preset, no arguments) also builds the fuzz targets with
# clang and replays every seed corpus under the sanitizers (ZY_SKIP_FUZZ=1 leaves it out).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${ZY_PRESET:-default}"
fuzz=0
if [ "$preset" = default ] && [ $# -eq 0 ] && [ "${ZY_SKIP_FUZZ:-0}" = 0 ]; then
  fuzz=1
fi
bash "$root/scripts/build.sh" "$preset"
[ "$fuzz" = 1 ] && bash "$root/scripts/build.sh" fuzz
cd "$root"
status=0
bash "$root/scripts/with-session.sh" ctest --preset "$preset" -j "$(nproc)" "$@" || status=$?
if [ "$fuzz" = 1 ]; then
  bash "$root/scripts/with-session.sh" ctest --preset fuzz -j "$(nproc)" || status=$?
fi
exit "$status"
