#!/usr/bin/env bash
# Rewrites every baseline picture of the picture tests (tests/pictures/
# baselines) and of the end-to-end tests (tests/e2e/baselines) from headless
# runs of the current viewer, then runs those tests, so the checks that wrong
# pictures are caught run against the new baselines too. Look at the changed
# pictures (git diff --stat, an image viewer) before committing them.
#
# Usage: scripts/update-baselines.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target Pelmira compare_png
export LP_NUM_THREADS=2
common=(--program "$build/Pelmira" --compare "$build/compare_png")
python3 tests/pictures/run_pictures.py "${common[@]}" --out "$build/tests/pictures/output" --update
python3 tests/e2e/e2e_test.py "${common[@]}" --out "$build/tests/e2e/output" --update
ctest --test-dir "$build" -L '^(pictures|e2e)$' -j "$(nproc)" --output-on-failure
