#!/usr/bin/env bash
# Runs the walk-through of docs/your-own-place.md from start to end and makes
# its pictures with headless runs of the viewer:
#   docs/images/your-place-plan.png     the plan from above with the orthophoto
#   docs/images/your-place-relief.png   the 3-D model with the shaded relief
#   docs/images/your-place-3d.png       the 3-D model with the orthophoto and the tower
#
# Usage: scripts/make-place-pictures.sh [BUILD_DIR]   (default: build-pictures)
# Needs gdal-bin and python3 beside the build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build-pictures}")

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target Pelmira pelmira-bundle >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# --- the walk-through's commands, as the document gives them ---

# 1. A DEM: 33 x 33 heights 100 m apart in UTM zone 33N, smoothed to 513 x 513.
python3 - > seed.asc <<'PY'
import math
n = 33
print(f"ncols {n}\nnrows {n}\nxllcorner 640000\nyllcorner 5100000\ncellsize 100")
def height(c, r):  # two hills on ground that falls to the north
    return (220 + 180 * math.exp(-((c - 22) ** 2 + (r - 10) ** 2) / 40)
            + 90 * math.exp(-((c - 8) ** 2 + (r - 24) ** 2) / 60) + 3 * r)
for r in range(n):
    print(" ".join(f"{height(c, r):.1f}" for c in range(n)))
PY
gdalwarp -q -s_srs EPSG:32633 -ts 513 513 -r cubicspline -ot Float32 seed.asc dem.tif

# 2. A stand-in for an orthophoto: land cover painted by height, a lake, and
#    the whole turned into longitude and latitude as imagery often comes.
cat > cover.txt <<'RAMP'
0% 96 150 70
40% 130 170 90
70% 60 110 50
100% 200 200 190
RAMP
gdaldem color-relief -q dem.tif cover.txt cover.tif 2>/dev/null  # (it says it computes statistics)
cat > lake.geojson <<'JSON'
{"type": "FeatureCollection", "crs": {"type": "name", "properties": {"name": "EPSG:32633"}},
 "features": [{"type": "Feature", "properties": {},
   "geometry": {"type": "Polygon", "coordinates": [[[640300, 5102500], [640900, 5102350],
     [641200, 5102800], [640800, 5103100], [640350, 5102950], [640300, 5102500]]]}}]}
JSON
gdal_rasterize -q -b 1 -b 2 -b 3 -burn 40 -burn 90 -burn 170 lake.geojson cover.tif
gdalwarp -q -t_srs EPSG:4326 -r bilinear cover.tif ortho.tif

# 3. A tower 40 m square and 150 m high on the eastern hill, in the DEM's
#    coordinates (x east, y north, z up in metres).
python3 - > tower.ply <<'PY'
x, y, z = 642180, 5102180, 380
print("ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z")
print("property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 12")
print("property list uchar int vertex_indices\nend_header")
for k in range(8):
    print(x + 40 * (k & 1), y + 40 * (k >> 1 & 1), z + 150 * (k >> 2), 230, 90, 60)
for f in [(0, 2, 1), (1, 2, 3), (4, 5, 6), (5, 7, 6), (0, 1, 4), (1, 5, 4),
          (2, 6, 3), (3, 6, 7), (0, 4, 2), (2, 4, 6), (1, 3, 5), (3, 7, 5)]:
    print(3, *f)
PY

# 4. The bundle, and a look at it.
"$build/pelmira-bundle" --dem dem.tif --image ortho.tif --add tower.ply --exaggerate 1.5 -o myplace

# --- the pictures ---
mkdir -p "$root/docs/images"
cat > plan.txt <<'SCRIPT'
press map
wait 0.1
snapshot plan.png
SCRIPT
cat > relief.txt <<'SCRIPT'
# 3-D model; orbit to theta -45, phi -30; in fly mode back to zpos -0.5; in
# walk mode forward (ypos 0.4), so the ground fills the view.
press view
down 100 400
move 100 400
move 40 310
up 40 310
press orbit
down 160 260
move 160 260
move 160 300
up 160 300
press up
down 160 260
move 160 260
move 160 180
up 160 180
wait 0.1
snapshot relief.png
press map
wait 0.1
snapshot 3d.png
SCRIPT
"$build/Pelmira" --headless --bundle myplace --script plan.txt >/dev/null
"$build/Pelmira" --headless --bundle myplace --script relief.txt >/dev/null
cp plan.png "$root/docs/images/your-place-plan.png"
cp relief.png "$root/docs/images/your-place-relief.png"
cp 3d.png "$root/docs/images/your-place-3d.png"
ls -l "$root"/docs/images/your-place-*.png
