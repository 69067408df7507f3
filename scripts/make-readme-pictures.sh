#!/usr/bin/env bash
# Makes the README's two pictures with headless runs of the viewer:
#   docs/images/plan.png      the plan with the street map, at the start pose
#   docs/images/town-3d.png   the 3-D model with the satellite map, orbited,
#                             moved back and forward for a view over the town
#
# Usage: scripts/make-readme-pictures.sh [BUILD_DIR]   (default: build-pictures)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-pictures}
size=480x720

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target Pelmira >/dev/null
program="$build/Pelmira"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p docs/images

# The start pose shows the street map over the plan.
echo "# the start pose" > "$work/plan.txt"

# Satellite map; 3-D model; orbit to theta -45, phi -30; in fly mode back out
# to zpos -0.55; in walk mode forward (ypos 0.4) so the town fills the view;
# then back to fly and orbit, the modes the 3-D model starts in.
cat > "$work/town-3d.txt" <<'SCRIPT'
press map
press view
down 100 600
move 100 600
move 40 510
up 40 510
press orbit
down 240 400
move 240 400
move 240 460
up 240 460
press up
down 240 400
move 240 400
move 240 320
up 240 320
press up
press orbit
SCRIPT

for name in plan town-3d; do
  "$program" --headless --size "$size" --script "$work/$name.txt" --snapshot "docs/images/$name.png" >/dev/null 2>"$work/$name.log" ||
    { echo "make-readme-pictures: the $name run failed:" >&2; cat "$work/$name.log" >&2; exit 1; }
  echo "docs/images/$name.png"
done
