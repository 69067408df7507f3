#!/usr/bin/env python3
"""What the window shows of a place: the line under the pointer, the scale
bar and north arrow, measuring with two clicks, and the keys in the help,
read through the `overlay` script line. The shipped town, given a place.json
in UTM zone 32 north, is looked at from known poses; the DEM with a known
peak is read under the pointer; the town without a place.json shows nothing
and behaves as before."""
import json
import math
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "video"))
from video_test import y4m_frames  # noqa: E402
from georef_fixture import (CELL, PEAK, PEAK_XY, UTM32, run, run_viewer, transform, view_point_of, write_peak_dem,
                            write_utm_place)

viewer, bundle_tool, resources = sys.argv[1:4]
METRES_PER_UNIT, LOWEST = 1000.0, 100.0
WIDTH, TAN30 = 320, math.tan(math.radians(30))
LONGEST_BAR = 100  # points in a 320-point window
problems = []
LINE = re.compile(r"^([\d.]+)° ([NS]), ([\d.]+)° ([EW]) · (\d+) E, (\d+) N · (-?\d+) m$")


def expect(what, got, want, tolerance):
    if got is None or not abs(got - want) <= tolerance:
        problems.append(f"{what}: {got}, expected {want} ± {tolerance}")


def viewer_lines(bundle, lines):
    return run_viewer(viewer, bundle, lines, problems)


def grid_north_bearing(x, y):
    """Degrees clockwise from true north of the grid's north at (x, y), by GDAL."""
    (lon0, lat0), (lon1, lat1) = transform([(x, y), (x, y + 10)], UTM32, "EPSG:4326")
    return math.degrees(math.atan2((lon1 - lon0) * math.cos(math.radians(lat0)), lat1 - lat0))


def round_lengths():
    return {m * 10 ** e for e in range(0, 7) for m in (1, 2, 5)}


def parse_line(line):
    """(lat, lon, easting, northing, height) of a pointer line, or None."""
    m = LINE.match(line or "")
    if not m:
        return None
    lat = float(m[1]) * (1 if m[2] == "N" else -1)
    lon = float(m[3]) * (1 if m[4] == "E" else -1)
    return lat, lon, float(m[5]), float(m[6]), float(m[7])


def metres_in(text):
    """The lengths a measurement names, in metres, in order."""
    return [float(v) * (1000 if unit == "km" else 1) for v, unit in re.findall(r"([\d.]+) (km|m)\b", text)]


def check_scale_and_north(town, centre):
    """The bar's metres a point against the view's geometry, its round length
    and points; north against the heading and GDAL's grid convergence."""
    poses = [(0, 0, -0.8), (0, 0, -0.3), (0, 0, -2.5), (-30, 0, -0.8), (0, 30, -0.8), (0, -90, -0.6),
             (-20, 135, -1.2), (0, 200, -0.8)]
    script = []
    for theta, phi, z in poses:
        script += [f"pose {theta} {phi} 0 0 {z}", "pick 160 240", "overlay"]
    answers = viewer_lines(town, script)
    if len(answers) != 2 * len(poses):
        problems.append(f"scale: {len(answers)} answers for {len(poses)} poses")
        return
    for (theta, phi, z), pick, shown in zip(poses, answers[0::2], answers[1::2]):
        what = f"pose {theta} {phi} {z} at {centre}"
        scale = shown.get("scale")
        if not pick.get("hit") or not scale:
            problems.append(f"{what}: no ground or no scale: {pick} {shown}")
            continue
        # The eye over the model's origin, -z units up; the centre's ground from pick.
        eye = (centre[0], centre[1], LOWEST - z * METRES_PER_UNIT)
        distance = math.dist(eye, (pick["x"], pick["y"], pick["height"]))
        expect(f"{what}: metres a point", scale["metresPerPoint"], 2 * distance * TAN30 / WIDTH,
               0.005 * scale["metresPerPoint"])
        if scale["metres"] not in round_lengths():
            problems.append(f"{what}: {scale['metres']} m is not a round length")
        expect(f"{what}: bar points", scale["points"], scale["metres"] / scale["metresPerPoint"], 0.5)
        if not LONGEST_BAR / 2.5 < scale["points"] <= LONGEST_BAR:
            problems.append(f"{what}: a bar of {scale['points']} points is not the longest round one that fits")
        want = (scale["metres"] / 1000 if scale["metres"] >= 1000 else scale["metres"])
        if scale["label"] != f"{want:g} {'km' if scale['metres'] >= 1000 else 'm'}":
            problems.append(f"{what}: label {scale['label']!r}")
        north = -phi - grid_north_bearing(pick["x"], pick["y"])
        expect(f"{what}: north on screen", math.remainder(shown["north"] - north, 360), 0, 0.05)


def check_pointer(town, centre):
    answers = viewer_lines(town, ["hover 160 240", "overlay", "pick 160 240", "hover 40 450", "overlay",
                                  "hover -1 -1", "overlay", "pose -90 0 0 0 -0.01", "hover 160 3", "overlay",
                                  "key b", "overlay", "key b", "overlay"])
    if len(answers) != 7:
        problems.append(f"pointer: answers {answers}")
        return
    line, pick = parse_line(answers[0].get("pointer")), answers[1]
    if not line:
        problems.append(f"pointer line {answers[0].get('pointer')!r} is not 'lat° N, lon° E · x E, y N · h m'")
    else:
        for name, got, want, tol in [("lat", line[0], pick["lat"], 6e-7), ("lon", line[1], pick["lon"], 6e-7),
                                     ("easting", line[2], pick["x"], 0.5), ("northing", line[3], pick["y"], 0.5),
                                     ("height", line[4], pick["height"], 0.5)]:
            expect(f"pointer line {name}", got, want, tol)
    for what, shown, want in [("over a button", answers[2], "—"), ("outside the window", answers[3], None),
                              ("at the sky", answers[4], "—")]:
        if shown.get("pointer") != want:
            problems.append(f"pointer {what}: {shown.get('pointer')!r}, expected {want!r}")
    if "scale" in answers[5] or "scale" not in answers[6]:
        problems.append(f"B did not hide and show the scale bar: {answers[5]} {answers[6]}")


def check_measure(town):
    clicks = lambda x, y: [f"down {x} {y}", f"up {x} {y}"]
    answers = viewer_lines(town, ["state", "key d", "overlay", *clicks(40, 450), "overlay", *clicks(120, 240),
                                  "overlay", *clicks(200, 330), "overlay", "measure 120 240 200 330", "state",
                                  "key d", *clicks(120, 240), "key escape", "overlay", "state",
                                  "down 160 300", "move 170 310", "move 200 360", "up 200 360", "state"])
    if len(answers) != 10:
        problems.append(f"measure: answers {answers}")
        return
    before, first, missed, second, done, span, after, cancelled, still, dragged = answers
    prompts = [first["notices"], missed["notices"], second["notices"]]
    if not (len(set(map(tuple, prompts))) == 3 and all(len(p) == 1 and p[0].startswith(("Measure", "That"))
                                                      for p in prompts) and "not on the ground" in missed["notices"][0]):
        problems.append(f"measure prompts: {prompts}")
    result = done["notices"][-1] if done["notices"] else ""
    said = metres_in(result)
    if not result.startswith("Measured: ") or len(said) != 3 or not span.get("hit"):
        problems.append(f"measure result {result!r} for {span}")
    else:
        for name, got, want in zip(("ground", "straight", "rise"), said, (span["ground"], span["straight"],
                                                                           abs(span["rise"]))):
            expect(f"notice's {name}", got, want, 5 if want >= 1000 else 0.5)
        # From above, 80 and 90 points apart: the plan's distance at 0.8 units up.
        expect("straight distance", span["straight"], math.hypot(80, 90) * 2 * 0.8 * TAN30 / WIDTH * 1000, 2)
    # The clicks went to neither the view nor the buttons.
    if {k: before[k] for k in before if k != "time"} != {k: after[k] for k in after if k != "time"}:
        problems.append(f"measuring moved something: {before} -> {after}")
    if cancelled["notices"] != done["notices"] or {k: still[k] for k in still if k != "time"} != \
            {k: after[k] for k in after if k != "time"}:
        problems.append(f"Escape did not cancel the measurement alone: {cancelled} {still}")
    if dragged["xpos"] == still["xpos"] and dragged["ypos"] == still["ypos"]:
        problems.append("after Escape a drag no longer reaches the view")


def check_help(town, plain):
    with_place = viewer_lines(town, ["key h", "overlay"])
    without = viewer_lines(plain, ["key h", "overlay"])
    help_lines = with_place[0]["help"].split("\n") if with_place else []
    if "D\tmeasure: click two points on the ground" not in help_lines or \
            not any(l.startswith("B\t") for l in help_lines):
        problems.append(f"the help does not list D and B: {help_lines}")
    if not without or "D\t" in without[0]["help"] or "B\t" in without[0]["help"]:
        problems.append(f"the help without a place lists its keys: {without}")


def check_unchanged_without_place(plain, work):
    """The town without place.json: nothing drawn, and the new keys and the
    pointer change neither the state nor the picture."""
    moves = ["down 100 100", "move 110 110", "move 150 160", "up 150 160", "down 200 300", "up 200 300"]
    base = viewer_lines(plain, [*moves, "state", f"snapshot {work}/a.png"])
    tried = viewer_lines(plain, ["hover 160 240", "key b", "key d", *moves, "overlay", "state",
                                 f"snapshot {work}/b.png"])
    if len(tried) != 2 or tried[0] != {"notices": [], "help": ""}:
        problems.append(f"the town without a place shows {tried[:1]}")
    if not base or not tried or base[-1] != tried[-1]:
        problems.append(f"state lines differ without a place: {base} {tried}")
    if open(f"{work}/a.png", "rb").read() != open(f"{work}/b.png", "rb").read():
        problems.append("the picture differs without a place")


def check_video(town, plain, work):
    """A video shows the scale bar and the arrow, in their corner; --clean leaves them out."""
    with open(f"{work}/v.txt", "w") as f:
        f.write("wait 0.2\n")

    def last_frame(bundle, name, extra):
        out = f"{work}/{name}.y4m"
        done = run(viewer, "--bundle", bundle, "--script", f"{work}/v.txt", "--video", out, *extra)
        if done.returncode != 0:
            problems.append(f"video {name}: {done.stderr}")
            return None, 0
        w, _, frames = y4m_frames(out)
        return frames[-1], w

    placed, w = last_frame(town, "placed", [])
    bare, _ = last_frame(plain, "bare", [])
    placed_clean, _ = last_frame(town, "placed-clean", ["--clean"])
    bare_clean, _ = last_frame(plain, "bare-clean", ["--clean"])
    if None in (placed, bare, placed_clean, bare_clean):
        return
    if placed_clean != bare_clean:
        problems.append("--clean video frames show something of the place")
    changed = [i for i in range(w * (len(placed) * 2 // 3 // w)) if placed[i] != bare[i]]  # luma
    rows, cols = {i // w for i in changed}, {i % w for i in changed}
    if not changed or min(cols) < w // 2 or max(rows) > 100:
        problems.append(f"the video's marks are not alone in the top right corner: {len(changed)} luma changed, "
                        f"columns {min(cols, default=None)}..{max(cols, default=None)}, rows up to {max(rows, default=None)}")


def check_peak(work):
    """The DEM's peak under the pointer, against GDAL."""
    dem = write_peak_dem(work)
    made = run(bundle_tool, "--dem", dem, "--texture", "256", "-o", f"{work}/B")
    if made.returncode != 0:
        problems.append(f"pelmira-bundle: {made.stderr}")
        return
    place = json.load(open(f"{work}/B/place.json"))
    vx, vy, vz = view_point_of(place, *PEAK_XY, PEAK[2])
    answers = viewer_lines(f"{work}/B", ["press view", "wait 0.1", f"pose 0 0 {-vx:.9f} {-vy:.9f} {-(vz + 0.3):.9f}",
                                         "hover 160 240", "overlay"])
    line = parse_line(answers[0].get("pointer")) if answers else None
    if not line:
        problems.append(f"peak: pointer line {answers}")
        return
    lon, lat = transform([PEAK_XY], UTM32, "EPSG:4326")[0]
    expect("peak latitude", line[0], lat, 1e-3 * CELL / 111)
    expect("peak longitude", line[1], lon, 1e-3 * CELL / 111)
    expect("peak easting", line[2], PEAK_XY[0], CELL)
    expect("peak northing", line[3], PEAK_XY[1], CELL)
    expect("peak height", line[4], PEAK[2], 40)


with tempfile.TemporaryDirectory() as work:
    plain = os.path.join(work, "plain")
    shutil.copytree(resources, plain)
    for centre in [(500000.0, 5496000.0), (300000.0, 5496000.0)]:  # on the zone's middle, and 200 km west of it
        town = os.path.join(work, f"town{int(centre[0])}")
        shutil.copytree(resources, town)
        write_utm_place(town, centre, METRES_PER_UNIT, LOWEST)
        check_scale_and_north(town, centre)
    town = os.path.join(work, "town500000")
    check_pointer(town, (500000.0, 5496000.0))
    check_measure(town)
    check_help(town, plain)
    check_unchanged_without_place(plain, work)
    check_video(town, plain, work)
    check_peak(work)

for p in problems:
    print("FAIL", p)
sys.exit(1 if problems else 0)
