#!/usr/bin/env bash
# Installs, builds and starts the main program with a demo workspace and a fake
# scanner on localhost. Starts whatever of that exists so far and says what is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh" default
bin="$root/build/default/bin"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ -x "$bin/fake-scanner" ]; then
  "$bin/fake-scanner" --port 8765 &
  pids+=($!)
  echo "run: fake scanner listening on localhost:8765"
else
  echo "run: the fake scanner is not built yet; the program starts without a scanner"
fi

if [ -x "$bin/ZyPlova" ]; then
  demo="$root/build/default/demo/demo.kvw"
  args=()
  if [ -x "$bin/make-demo-workspace" ]; then
    mkdir -p "$(dirname "$demo")"
    "$bin/make-demo-workspace" "$demo" && args+=("$demo")
  fi
  # The demo shows every tool: a settings profile of its own with every UI
  # mode on (docs/resources.md), never the user's own settings.
  profile="$root/build/default/demo/config"
  if [ ! -f "$profile/dorv/plova.ini" ]; then
    mkdir -p "$profile/dorv"
    printf '[Settings]\n"UIModes"=sz:"Measurement;ObjectManipulation;PointSelection;IdentifyObjects"\n' \
      > "$profile/dorv/plova.ini"
  fi
  echo "run: the demo's settings are in $profile (every UI mode on)"
  XDG_CONFIG_HOME="$profile" "$bin/ZyPlova" "${args[@]}" "$@"
else
  echo "run: the main program ZyPlova is not built yet. Built so far:"
  ls "$bin" 2>/dev/null | sed 's/^/  /'
fi
