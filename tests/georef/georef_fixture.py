"""Places the viewer's tests look at: the shipped town given a place.json,
and a UTM DEM with a known peak; and running the viewer on a script."""
import json
import math
import os
import subprocess
import tempfile

UTM32 = "EPSG:32632"
# The DEM: 3.2 km a side in UTM zone 32 north, a cone on a plain.
CELL, SIZE = 50.0, 65
WEST, SOUTH = 498400.0, 5494400.0
PEAK = (40, 20, 800.0)                  # column, row, metres
BASE = 200.0
NORTH = SOUTH + SIZE * CELL
PEAK_XY = (WEST + (PEAK[0] + 0.5) * CELL, NORTH - (PEAK[1] + 0.5) * CELL)


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=300, **kw)


def transform(points, src, dst):
    """Points from one system to another, by GDAL's own gdaltransform."""
    text = "".join(f"{x} {y}\n" for x, y in points)
    out = run("gdaltransform", "-s_srs", src, "-t_srs", dst, "-output_xy", input=text).stdout.split()
    return [(float(out[i]), float(out[i + 1])) for i in range(0, len(out), 2)]


def write_utm_place(folder, centre, metres_per_unit, lowest):
    """A place.json in `folder` in UTM zone 32 north: the model's origin at
    `centre`, `metres_per_unit` both ways, its 0 at `lowest` metres."""
    wkt = run("gdalsrsinfo", "-o", "wkt1", UTM32).stdout.strip()
    place = {"crs": {"wkt": wkt, "name": "WGS 84 / UTM zone 32N", "geographic": False},
             "model": {"centre": list(centre), "unitsPerCoordinate": [1 / metres_per_unit] * 2,
                       "metresPerUnit": metres_per_unit, "verticalExaggeration": 1, "lowestHeight": lowest},
             "sources": [], "tracks": []}
    with open(os.path.join(folder, "place.json"), "w") as f:
        json.dump(place, f)
    return place


def write_peak_dem(folder):
    """dem.asc (with its .prj) in `folder`: the cone's peak in the middle of cell PEAK."""
    rows = []
    for r in range(SIZE):
        rows.append(" ".join(f"{max(BASE, PEAK[2] - math.hypot(c - PEAK[0], r - PEAK[1]) * 40):.1f}"
                             for c in range(SIZE)))
    with open(os.path.join(folder, "dem.asc"), "w") as f:
        f.write(f"ncols {SIZE}\nnrows {SIZE}\nxllcorner {WEST}\nyllcorner {SOUTH}\ncellsize {CELL}\n")
        f.write("\n".join(rows) + "\n")
    with open(os.path.join(folder, "dem.prj"), "w") as f:
        f.write(run("gdalsrsinfo", "-o", "wkt_esri", UTM32).stdout.strip())
    return os.path.join(folder, "dem.asc")


def view_point_of(place, x, y, height):
    """The viewer's axes (x east, y north, z up) of system coordinates and a height."""
    model = place["model"]
    cx, cy = model["centre"]
    ux, uy = model["unitsPerCoordinate"]
    return ((x - cx) * ux, (y - cy) * uy,
            (height - model["lowestHeight"]) / model["metresPerUnit"] * model["verticalExaggeration"])


def run_viewer(program, bundle, lines, problems):
    """The viewer's JSON lines for a script; a failed run goes to `problems`."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("\n".join(lines) + "\n")
    done = subprocess.run([program, "--bundle", bundle, "--script", f.name], capture_output=True, text=True,
                          timeout=120)
    os.unlink(f.name)
    if done.returncode != 0:
        problems.append(f"exit {done.returncode}: {done.stderr[-400:]}")
        return []
    return [json.loads(l) for l in done.stdout.splitlines() if l.startswith("{")]
