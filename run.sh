#!/usr/bin/env bash
# Sets up, builds and runs the viewer: a window where there is a display,
# otherwise a headless run that writes a snapshot.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target Pelmira pelmira-model
if { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; } || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/Pelmira "$@"
fi
mkdir -p out
build/Pelmira --snapshot out/pelmira.png "$@"
echo "No display here, so Pelmira ran headless: the picture is in $(pwd)/out/pelmira.png"
