#!/usr/bin/env python3
"""Times pelmira-bundle against GDAL's own command-line tools doing the same
resampling and warping, side by side in one run.

Inputs, made here with GDAL's tools: a 4096 x 4096 Float32 DEM in UTM zone 33N
(EPSG:32633) and an 8192 x 8192 RGB orthophoto in longitude and latitude
(EPSG:4326) over the same ground. Each round runs, in turn:
  - pelmira-bundle --dem DEM --image IMAGE -o DIR (terrain at 256 x 256 posts,
    map1.png at 4096 x 4096, the shaded relief as map2.png), and again with
    --map IMAGE (both images warped, no relief);
  - gdalwarp of the DEM to 256 x 256 posts (average) plus gdalwarp of the image
    into the DEM's system and extent at 4096 x 4096 (bilinear), both GeoTIFF,
    single-threaded as they run by default, and again with -multi and 4 threads.
And pelmira-bundle on the same DEM with no data outside a round border (46 %
of the cells), against the DEM whole.
Prints the median of each, the ratios and the largest peak resident memory of
one process; the targets: pelmira-bundle at most 1.5 x the GDAL tools' total,
and the DEM with no-data at most 1.5 x the DEM whole.

Usage: bench_bundle.py PELMIRA_BUNDLE [ROUNDS]   (needs gdal-bin; about 3 GB of
disk in a temporary folder and 2 GB of memory)
"""
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DEM_SIZE = 4096
IMAGE_SIZE = 8192
POSTS = 256
TEXTURE = 4096
CELL = 2.0                      # metres: the DEM covers 8192 m
ORIGIN = (500000.0, 5000000.0)  # UTM 33N, lower left


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def timed(cmd_lists):
    """Runs the commands one after another: (seconds, largest peak resident memory in MB)."""
    start = time.perf_counter()
    peak = 0
    for cmd in cmd_lists:
        child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            raise subprocess.CalledProcessError(child.returncode, cmd)
        peak = max(peak, usage.ru_maxrss / 1024)
    return time.perf_counter() - start, peak


def make_inputs(work):
    # Coarse seeds in plain text formats GDAL reads, then grown to full size by GDAL.
    n = 129
    rows = []
    for r in range(n):
        rows.append(" ".join("%.2f" % (300 + 250 * math.sin(c / 9.0) * math.cos(r / 13.0) + 2 * c - r)
                             for c in range(n)))
    seed_dem = os.path.join(work, "seed.asc")
    span = DEM_SIZE * CELL
    with open(seed_dem, "w") as f:
        f.write("ncols %d\nnrows %d\nxllcorner %.1f\nyllcorner %.1f\ncellsize %.6f\n" %
                (n, n, ORIGIN[0], ORIGIN[1], span / n) + "\n".join(rows) + "\n")
    dem = os.path.join(work, "dem.tif")
    run(["gdalwarp", "-q", "-overwrite", "-s_srs", "EPSG:32633", "-ts", str(DEM_SIZE), str(DEM_SIZE), "-r", "cubic",
         "-ot", "Float32", seed_dem, dem])

    m = 512
    pixels = bytearray()
    for y in range(m):
        for x in range(m):
            pixels += bytes(((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255))
    seed_image = os.path.join(work, "seed.ppm")
    with open(seed_image, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (m, m) + bytes(pixels))
    # The image's corners: the DEM's extent in longitude and latitude, a little wider.
    corners = subprocess.run(["gdaltransform", "-s_srs", "EPSG:32633", "-t_srs", "EPSG:4326", "-output_xy"],
                             input="%f %f\n%f %f\n" % (ORIGIN[0] - 50, ORIGIN[1] - 50, ORIGIN[0] + span + 50,
                                                        ORIGIN[1] + span + 50),
                             capture_output=True, text=True, check=True).stdout.split()
    west, south, east, north = (float(v) for v in corners)
    image = os.path.join(work, "image.tif")
    run(["gdal_translate", "-q", "-a_srs", "EPSG:4326", "-a_ullr", repr(west), repr(north), repr(east), repr(south),
         "-outsize", str(IMAGE_SIZE), str(IMAGE_SIZE), "-r", "bilinear", seed_image, image])
    # The same DEM with no data outside a circle over 54 % of the ground.
    holed = os.path.join(work, "dem-nodata.tif")
    run(["gdal_translate", "-q", "-a_nodata", "-9999", dem, holed])
    cx, cy, r = ORIGIN[0] + span / 2, ORIGIN[1] + span / 2, 0.415 * span
    ring = [[cx + r * math.cos(2 * math.pi * k / 64), cy + r * math.sin(2 * math.pi * k / 64)] for k in range(65)]
    circle = os.path.join(work, "circle.geojson")
    with open(circle, "w") as f:
        f.write('{"type": "FeatureCollection", "crs": {"type": "name", "properties": {"name": "EPSG:32633"}}, '
                '"features": [{"type": "Feature", "properties": {}, '
                '"geometry": {"type": "Polygon", "coordinates": [%s]}}]}' % str(ring))
    run(["gdal_rasterize", "-q", "-i", "-burn", "-9999", circle, holed])
    return dem, image, holed


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    work = tempfile.mkdtemp(prefix="bench-bundle-")
    try:
        dem, image, holed = make_inputs(work)
        extent = [repr(ORIGIN[0]), repr(ORIGIN[1]), repr(ORIGIN[0] + DEM_SIZE * CELL), repr(ORIGIN[1] + DEM_SIZE * CELL)]
        out = os.path.join(work, "bundle")
        posts = os.path.join(work, "posts.tif")
        texture = os.path.join(work, "texture.tif")

        def gdal_tools(threads):
            extra = ["-multi", "-wo", "NUM_THREADS=4"] if threads else []
            return [["gdalwarp", "-q", "-overwrite", "-r", "average", "-ts", str(POSTS), str(POSTS)] + extra +
                    [dem, posts],
                    ["gdalwarp", "-q", "-overwrite", "-r", "bilinear", "-t_srs", "EPSG:32633", "-te"] + extent +
                    ["-ts", str(TEXTURE), str(TEXTURE)] + extra + [image, texture]]

        cases = {
            "pelmira-bundle (relief as map2.png)": [[program, "--dem", dem, "--image", image, "-o", out]],
            "pelmira-bundle --map IMAGE": [[program, "--dem", dem, "--image", image, "--map", image, "-o", out]],
            "pelmira-bundle, DEM 46 % no-data": [[program, "--dem", holed, "--image", image, "-o", out]],
            "gdalwarp DEM + gdalwarp image": gdal_tools(False),
            "the same with -multi, 4 threads": gdal_tools(True),
        }
        times = {name: [] for name in cases}
        peaks = {name: 0 for name in cases}
        for _ in range(rounds):
            for name, cmds in cases.items():
                seconds, peak = timed(cmds)
                times[name].append(seconds)
                peaks[name] = max(peaks[name], peak)
        median = {name: statistics.median(t) for name, t in times.items()}
        base = median["gdalwarp DEM + gdalwarp image"]
        print("DEM %d x %d (EPSG:32633), image %d x %d (EPSG:4326), %d rounds, median seconds" %
              (DEM_SIZE, DEM_SIZE, IMAGE_SIZE, IMAGE_SIZE, rounds))
        for name, t in median.items():
            print("  %-40s %7.2f s  %5.2f x the GDAL tools  peak memory %5.0f MB" % (name, t, t / base, peaks[name]))
        worst = max(median["pelmira-bundle (relief as map2.png)"], median["pelmira-bundle --map IMAGE"])
        print("target: at most 1.5 x; %s" % ("met" if worst <= 1.5 * base else "NOT met"))
        whole = median["pelmira-bundle (relief as map2.png)"]
        holes = median["pelmira-bundle, DEM 46 % no-data"]
        print("no-data: %.2f x the DEM whole; target at most 1.5 x; %s" %
              (holes / whole, "met" if holes <= 1.5 * whole else "NOT met"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
