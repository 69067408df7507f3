#!/usr/bin/env bash
# Sets up, builds and runs every test. PELMIRA_PRESET picks the CMake preset
# (default release; CI uses ci, which makes warnings errors).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
preset="${PELMIRA_PRESET:-release}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
