#!/usr/bin/env python3
"""`pick` and `measure` on a bundle that knows its place: the shipped town
given a place.json in UTM zone 32 north, looked at from straight above, where
each view point's ground is known from the 60-degree view alone. Longitude
and latitude are checked against GDAL's own gdaltransform."""
import math
import os
import shutil
import sys
import tempfile

from georef_fixture import UTM32, run_viewer, transform, write_utm_place

program, resources = sys.argv[1], sys.argv[2]
CENTRE = (500000.0, 5496000.0)
METRES_PER_UNIT = 1000.0
LOWEST = 100.0
problems = []


def expect(what, got, want, tolerance):
    if got is None or abs(got - want) > tolerance:
        problems.append(f"{what}: {got} where {want} ± {tolerance} was expected")


def run(bundle, lines):
    return run_viewer(program, bundle, lines, problems)


with tempfile.TemporaryDirectory() as work:
    town = os.path.join(work, "town")
    shutil.copytree(resources, town)
    plain = run(town, ["pick 160 240", "measure 100 100 200 200", "state"])
    if plain[:2] != [{"hit": False, "place": False}] * 2:
        problems.append(f"a bundle without place.json answered {plain[:2]}")

    write_utm_place(town, CENTRE, METRES_PER_UNIT, LOWEST)
    # From straight above at 0.8 units, 60 degrees across the 320-point width:
    # a quarter width right of centre is 0.8 tan 30 / 2 units east.
    half = 0.8 * math.tan(math.radians(30))
    cases = [("centre", 160, 240, 0.0, 0.0), ("east", 240, 240, half / 2, 0.0),
             ("north-west", 80, 120, -half / 2, half * 480 / 320 / 2)]
    answers = run(town, [f"pick {x} {y}" for _, x, y, _, _ in cases] + ["measure 160 240 240 240"] +
                  ["press orbit", "down 160 240", "move 160 230", "move 160 10", "up 160 10", "pick 160 3", "state"])
    if len(answers) != len(cases) + 3:
        problems.append(f"answers: {answers}")
    else:
        for (name, _, _, east, north), a in zip(cases, answers):
            x, y = CENTRE[0] + east * METRES_PER_UNIT, CENTRE[1] + north * METRES_PER_UNIT
            if not a.get("hit"):
                problems.append(f"{name}: no hit: {a}")
                continue
            expect(f"{name} x", a.get("x"), x, 0.5)
            expect(f"{name} y", a.get("y"), y, 0.5)
            expect(f"{name} height", a.get("height"), LOWEST, 0.05)
            lon, lat = transform([(x, y)], UTM32, "EPSG:4326")[0]
            expect(f"{name} lon", a.get("lon"), lon, 1e-5)
            expect(f"{name} lat", a.get("lat"), lat, 1e-5)
        span = answers[len(cases)]
        expect("ground", span.get("ground"), half / 2 * METRES_PER_UNIT, 0.5)
        expect("straight", span.get("straight"), half / 2 * METRES_PER_UNIT, 0.5)
        expect("rise", span.get("rise"), 0, 0.01)
        sky = answers[len(cases) + 1]
        if sky != {"hit": False}:
            problems.append(f"a point above the horizon answered {sky}")
        if answers[-1].get("theta") != -90:
            problems.append(f"the drag did not tilt the camera level: {answers[-1]}")
    # What the state line says is the same with a place as without.
    if plain and answers and plain[-1] != run(town, ["state"])[-1]:
        problems.append("the state line changed with a place.json")

for p in problems:
    print("FAIL", p)
sys.exit(1 if problems else 0)
