#!/usr/bin/env bash
# Installs, builds and runs every test inside one Xvfb display and one D-Bus session.
# Extra arguments go to ctest (for example -R Zybase or -L fuzz).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${ZY_PRESET:-default}"
bash "$root/scripts/build.sh" "$preset"
cd "$root"
exec bash "$root/scripts/with-session.sh" ctest --preset "$preset" -j "$(nproc)" "$@"
