#!/usr/bin/env bash
# Runs a command inside one private session: a 0700 XDG_RUNTIME_DIR, private
# settings folders, one Xvfb display (with GLX, Mesa software rendering) and one
# D-Bus session bus. Everything is removed when the command ends.
set -euo pipefail
session="$(mktemp -d "${TMPDIR:-/tmp}/zy-session.XXXXXX")"
chmod 700 "$session"
trap 'rm -rf "$session"' EXIT
mkdir -m 700 "$session/runtime" "$session/config" "$session/data" "$session/machine"
export XDG_RUNTIME_DIR="$session/runtime"
export XDG_CONFIG_HOME="$session/config"
export XDG_DATA_HOME="$session/data"
export ZY_MACHINE_CONFIG_DIR="${ZY_MACHINE_CONFIG_DIR:-$session/machine}"
export LIBGL_ALWAYS_SOFTWARE=1
# No exec: the shell has to outlive the command so the EXIT trap removes the session folder.
rc=0
if [ -n "${ZY_USE_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then
  dbus-run-session -- "$@" || rc=$?
else
  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24 +extension GLX +render -noreset" "$@" || rc=$?
fi
exit "$rc"
