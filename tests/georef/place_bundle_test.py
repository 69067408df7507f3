#!/usr/bin/env python3
"""A bundle from real-shaped data that knows its place: a UTM DEM with a known
peak, a GPX track written by ogr2ogr and a GeoJSON of named points. Checks the
numbers, not only the pictures: place.json's transform, `pick` over the peak
(its longitude, latitude and height, to within a post), `measure` between two
points of known distance, the track's pixels where gdal_rasterize puts them,
and pelmira-tour's first pose over the track's first point."""
import json
import math
import os
import sys
import tempfile

from georef_fixture import CELL, NORTH as north, PEAK, PEAK_XY, SIZE, SOUTH, WEST, run, transform, write_peak_dem

bundle_tool, viewer, tour_tool = sys.argv[1:4]
problems = []


def expect(what, got, want, tolerance):
    if got is None or not abs(got - want) <= tolerance:
        problems.append(f"{what}: {got}, expected {want} ± {tolerance}")


with tempfile.TemporaryDirectory() as work:
    os.chdir(work)
    write_peak_dem(work)
    peak_x, peak_y = PEAK_XY

    # A track across the plain and a named point, in longitude and latitude.
    utm_track = [(WEST + 400, SOUTH + 400), (WEST + 1600, SOUTH + 900), (WEST + 2800, SOUTH + 700)]
    ll_track = transform(utm_track, "EPSG:32632", "EPSG:4326")
    with open("track.geojson", "w") as f:
        json.dump({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"name": "plain walk"},
                   "geometry": {"type": "LineString", "coordinates": [list(p) for p in ll_track]}}]}, f)
    run("ogr2ogr", "-f", "GPX", "track.gpx", "track.geojson", "-nlt", "MULTILINESTRING", "-lco", "FORCE_GPX_TRACK=YES")
    ll_peak = transform([(peak_x, peak_y)], "EPSG:32632", "EPSG:4326")[0]
    with open("places.geojson", "w") as f:
        json.dump({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"name": "Summit"},
                   "geometry": {"type": "Point", "coordinates": list(ll_peak)}}]}, f)

    made = run(bundle_tool, "--dem", "dem.asc", "--overlay-style", "#2040ff,4", "--overlay", "track.gpx",
               "--overlay", "places.geojson", "--texture", "512", "-o", "B")
    if made.returncode != 0:
        problems.append(f"pelmira-bundle failed: {made.stderr}")
    else:
        if "overlays: " not in made.stdout + made.stderr or "place.json: " not in made.stdout + made.stderr:
            problems.append(f"the summary does not name the overlays and the place: {made.stdout}")
        place = json.load(open("B/place.json"))
        model = place["model"]
        cx, cy = model["centre"]
        ux, uy = model["unitsPerCoordinate"]
        mpu, exag, low = model["metresPerUnit"], model["verticalExaggeration"], model["lowestHeight"]
        expect("centre x", cx, WEST + SIZE * CELL / 2, 1e-6)
        expect("metres a unit", mpu, SIZE * CELL, 1e-6)
        if "32632" not in place["crs"]["wkt"] and "UTM zone 32N" not in place["crs"]["wkt"]:
            problems.append("place.json's system is not the DEM's")
        if [t["name"] for t in place["tracks"]] != ["plain walk"]:
            problems.append(f"tracks kept: {[t['name'] for t in place['tracks']]}")

        # The camera straight above the peak, 0.3 units over it: pick at the view's centre.
        vx, vy = (peak_x - cx) * ux, (peak_y - cy) * uy
        vz = (PEAK[2] - low) / mpu * exag
        h = 0.3
        script = [f"press view", "wait 0.1", f"pose 0 0 {-vx:.9f} {-vy:.9f} {-(vz + h):.9f}", "pick 160 240"]
        # Two points on the plain 1000 m apart east-west, 1.2 km south of the peak, seen from 0.5 units up.
        sx, sy = (peak_x - 500 - cx) * ux, (peak_y - 1200 - cy) * uy
        H = 0.5
        half = H * math.tan(math.radians(30))           # half the view's width, units on the ground
        px = 160 * (1000 / mpu) / half                     # 1000 m in view points
        script += [f"pose 0 0 {-(sx + 500 / mpu):.9f} {-sy:.9f} {-H:.9f}",
                   f"measure {160 - px / 2:.4f} 240 {160 + px / 2:.4f} 240", "state"]
        with open("s.txt", "w") as f:
            f.write("\n".join(script) + "\n")
        done = run(viewer, "--bundle", "B", "--script", "s.txt")
        lines = [json.loads(l) for l in done.stdout.splitlines() if l.startswith("{")]
        if done.returncode != 0 or len(lines) != 3:
            problems.append(f"viewer: exit {done.returncode}, {done.stdout[-300:]} {done.stderr[-300:]}")
        else:
            pick, span = lines[0], lines[1]
            expect("peak longitude", pick.get("lon"), ll_peak[0], 1e-3 * CELL / 111)
            expect("peak latitude", pick.get("lat"), ll_peak[1], 1e-3 * CELL / 111)
            expect("peak easting", pick.get("x"), peak_x, CELL)
            expect("peak northing", pick.get("y"), peak_y, CELL)
            expect("peak height", pick.get("height"), PEAK[2], 40)
            # 1000 m on the grid; the geodesic is within the zone's scale (0.04 % here).
            expect("straight distance", span.get("straight"), 1000, 5)
            expect("ground distance", span.get("ground"), 1000, 5)
            expect("rise", span.get("rise"), 0, 1)

        # The track's pixels in map1.png where GDAL rasterizes the same file.
        w = json.loads(run("gdalinfo", "-json", "B/map1.png").stdout)["size"][0]
        run("ogr2ogr", "-f", "GPKG", "-t_srs", "EPSG:32632", "utm.gpkg", "track.gpx", "tracks")
        run("gdal_rasterize", "-burn", "255", "-ot", "Byte", "-te", str(WEST), str(SOUTH), str(WEST + SIZE * CELL),
            str(north), "-ts", str(w), str(w), "-l", "tracks", "utm.gpkg", "ref.tif")
        run("gdal_translate", "-of", "ENVI", "-co", "INTERLEAVE=BSQ", "-b", "1", "-b", "2", "-b", "3", "B/map1.png", "map.raw")
        run("gdal_translate", "-of", "ENVI", "ref.tif", "ref.raw")
        rgb, ref = open("map.raw", "rb").read(), open("ref.raw", "rb").read()
        plane = w * w
        burned = [i for i in range(plane) if ref[i]]
        blue = [i for i in burned if rgb[2 * plane + i] > 180 and rgb[i] < 110]
        if not burned or len(blue) < 0.95 * len(burned):
            problems.append(f"of {len(burned)} pixels GDAL burns for the track, {len(blue)} are the track's blue")

        # The tour starts over the track's first point.
        tour = run(tour_tool, "B", "--seconds", "4")
        first = next((l.split() for l in tour.stdout.splitlines() if l.startswith("pose ")), None)
        if tour.returncode != 0 or not first:
            problems.append(f"pelmira-tour: {tour.stderr}")
        else:
            theta, phi, x, y, z = map(float, first[1:])
            c, s = math.cos(math.radians(phi)), math.sin(math.radians(phi))
            eye = (-(c * x + s * y), -(-s * x + c * y))
            fx, fy, fz = place["tracks"][0]["points"][:3]
            expect("tour start east", eye[0], fx, 1e-4)
            expect("tour start north", eye[1], -fz, 1e-4)

    # Bad vector files: one line, exit 1, nothing written; a bad style: exit 2.
    os.mkfifo("pipe.gpx")
    with open("not.gpx", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
    for args, status, says in [(["--overlay", "pipe.gpx"], 1, "not a regular file"),
                               (["--overlay", "not.gpx"], 1, "not a vector file"),
                               (["--overlay", "/vsizip/x.zip/t.gpx"], 1, "names a driver or a virtual file system"),
                               (["--overlay-style", "blue", "--overlay", "track.gpx"], 2, "#RRGGBB")]:
        done = run(bundle_tool, "--dem", "dem.asc", *args, "-o", "C")
        if done.returncode != status or says not in done.stderr or done.stderr.count("\n") != 1 or os.path.exists("C"):
            problems.append(f"{args}: exit {done.returncode}, {done.stderr!r}, C written: {os.path.exists('C')}")

for p in problems:
    print("FAIL", p)
sys.exit(1 if problems else 0)
