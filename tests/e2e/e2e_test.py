#!/usr/bin/env python3
"""End-to-end scripts of real use, run headless. Each scenario builds a script
together with what the viewer's rules make of it: after every `state` line the
flags, texts, model counts and the camera pose, the pose worked out in single
precision as the viewer keeps it. Snapshots are compared with baselines in
baselines/ (controls masked) or with the picture tests' baselines.

Usage: e2e_test.py --program PELMIRA --compare COMPARE_PNG --out DIR SCENARIO
       e2e_test.py ... --update        (rewrites baselines/)
"""
import argparse
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "pictures"))
sys.dont_write_bytecode = True  # keep the source tree clean
import picturelib as pl  # noqa: E402

RESOURCES = os.path.join(SOURCE, "Resources")
INTERFACE = os.path.join(RESOURCES, "MainWindow.json")
BASELINES = os.path.join(HERE, "baselines")
PICTURE_BASELINES = os.path.join(SOURCE, "tests", "pictures", "baselines")
SIZE = (320, 480)
CLEAR = (51, 204, 204)  # the scene's clear colour (0.2, 0.8, 0.8)
ACTIVE_INTERVAL, INACTIVE_INTERVAL = 1.0 / 60.0, 0.2
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+ Pelmira\[\d+\] ")


def f32(x):
    """`x` rounded to single precision."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def model_counts(name):
    """Vertex and triangle counts from the head of a model file."""
    with open(os.path.join(RESOURCES, name), encoding="ascii") as f:
        v, t = f.readline().split()[:2]
    return int(v), int(t)


def model_extent(name):
    """The least and greatest position on each axis as the viewer holds them:
    x, then the file's z negated, then the file's y (the height)."""
    with open(os.path.join(RESOURCES, name), encoding="ascii") as f:
        words = f.read().split()
    n = int(words[0])
    values = [f32(float(w)) for w in words[2:2 + 3 * n]]
    axes = (values[0::3], [-z for z in values[2::3]], values[1::3])
    return [min(a) for a in axes], [max(a) for a in axes]


def file_texts():
    """The texts the interface file gives the controls, shown until the first refresh reaches them."""
    with open(INTERFACE, encoding="utf-8") as f:
        doc = json.load(f)
    window = next(o for o in doc["objects"] if o.get("class") == "UIWindow")
    by_id = {s.get("id"): s for s in window["subviews"]}
    return by_id["label"]["text"], {"map": by_id["map"]["title"], "view": by_id["view"]["title"],
                                    "panOrbit": by_id["orbit"]["title"], "up": by_id["up"]["title"]}


class Viewer:
    """What the viewer's rules of motion and modes make of a script."""

    def __init__(self, height):
        self.height = float(height)
        self.flags = {"flagMap": 1, "flagView": 0, "flagOrbit": 0, "flagUp": 0}
        self.theta = self.phi = self.xpos = self.ypos = 0.0
        self.zpos = f32(-0.8)
        self.label, self.titles = file_texts()
        self.counts = model_counts("map1.txt")
        self.first = 0
        self.loc = self.old = (0.0, 0.0)
        self.time = 0.0
        self.active = 1

    def flip(self, x, y):
        return f32(x), f32(f32(self.height) - f32(y))

    def refresh(self):
        f = self.flags
        self.label = "Fly" if f["flagUp"] else "Walk"
        self.titles = dict(self.titles, view="Plan" if f["flagView"] else "3D",
                           panOrbit=("Walk/Fly" if f["flagView"] else "Move") if f["flagOrbit"] else "Orbit",
                           map="Sat" if f["flagMap"] else "Map")

    def down(self, x, y, taps):
        if taps == 2:
            self.flags["flagUp"] ^= 1
            self.refresh()
        self.first = 1
        self.loc = self.old = self.flip(x, y)

    def move(self, x, y):
        if self.first:
            self.first = 0
        else:
            self.loc = self.flip(x, y)
        self.step(f32(self.loc[0] - self.old[0]) / 2, f32(self.loc[1] - self.old[1]) / 2)
        self.old = self.loc

    def end(self):
        self.first = 0

    def press(self, name):
        f = self.flags
        if name == "up":
            f["flagUp"] ^= 1  # the label waits for the next refresh
            return
        key = {"map": "flagMap", "view": "flagView", "orbit": "flagOrbit"}[name]
        f[key] ^= 1
        if name == "view":
            self.swap_model()
        self.refresh()

    def swap_model(self):
        f = self.flags
        if f["flagView"]:
            f["flagOrbit"] = f["flagUp"] = 1
            self.zpos = f32(-0.4)
            self.counts = model_counts("map2c.txt")
        else:
            self.theta = self.phi = self.xpos = self.ypos = 0.0
            self.zpos = f32(-0.8)
            f["flagOrbit"] = f["flagUp"] = 0
            self.counts = model_counts("map1.txt")

    # ---- the wheel and keys ----

    def wheel(self, steps):
        """Wheel steps at the view's middle: the height only, by 0.9 a step,
        held below the ground; coming closer no nearer than two near planes
        above the model's top along the middle's ray, going back no further
        than where the model's box fills a tenth of the view from straight
        above (nor than 40); from beyond either, not pulled back."""
        before = self.zpos
        after = before * 0.9 ** steps
        nearest, farthest = self.reach()
        if steps > 0:
            after = min(after, max(before, nearest))
        else:
            after = max(after, min(before, farthest))
        self.zpos = f32(after)
        if self.zpos > -0.001:
            self.zpos = f32(-0.001)

    def pinch(self, scale):
        """Fingers spread to `scale` times their distance at the middle: as
        many wheel steps as make the place grow by `scale` (a step brings the
        camera to 0.9 of its height), worked out in double precision from the
        single-precision scale and passed on in single precision."""
        self.wheel(f32(math.log(f32(scale)) / -math.log(0.9)))

    def twist(self, degrees):
        """Fingers turned clockwise on screen turn the place with them, which
        is phi's other way round; never wrapped, as a drag's turns."""
        self.phi = f32(self.phi - f32(degrees))

    def reach(self):
        """The wheel's limits on zpos, from the near plane (0.01), the frustum
        (tan 30 degrees across) and the current model's extent, at the view's
        middle, in the view's own precision."""
        lo, hi = model_extent("map2c.txt" if self.flags["flagView"] else "map1.txt")
        across = f32(math.tan(f32(0.5235988)))
        aspect = f32(SIZE[0] / self.height)
        facing = math.cos(self.theta * math.pi / 180.0)
        if not facing > 0:
            facing = 1.0
        nearest = -(hi[2] + 2.0 * f32(0.01) * facing)
        area = max(f32(hi[0] - lo[0]) * f32(hi[1] - lo[1]), 0.0)
        farthest = math.sqrt(area * aspect / (4 * 0.1)) / across
        return nearest, min(max(-(lo[2] + farthest), -40.0), nearest)

    def arrow(self, right, up):
        """As a drag of 20 points against the arrow, one step of it."""
        self.step(-10.0 * right, -10.0 * up)

    def step(self, dx, dy):
        if self.flags["flagOrbit"]:
            self.theta = min(0.0, max(-90.0, f32(self.theta - dy)))
            self.phi = f32(self.phi + dx)
        else:
            self.xpos = f32(self.xpos + dx * 0.01)
            if self.flags["flagUp"]:
                self.zpos = f32(self.zpos + dy * 0.005)
            else:
                self.ypos = f32(self.ypos + dy * 0.01)
            if self.zpos > -0.001:
                self.zpos = f32(-0.001)

    def tilt(self, steps):
        self.theta = min(0.0, max(-90.0, f32(self.theta - 10.0 * steps)))

    def home(self):
        """The model's start: as switching to it, heading and place afresh too."""
        f = self.flags
        self.theta = self.phi = self.xpos = self.ypos = 0.0
        f["flagOrbit"] = f["flagUp"] = f["flagView"]
        self.zpos = f32(-0.4 if f["flagView"] else -0.8)
        self.refresh()

    def key(self, name):
        arrows = {"left": (-1, 0), "right": (1, 0), "up": (0, 1), "down": (0, -1)}
        if name in arrows:
            self.arrow(*arrows[name])
        elif name in ("plus", "minus"):
            self.wheel(1 if name == "plus" else -1)
        elif name in ("pageup", "pagedown"):
            self.tilt(1 if name == "pageup" else -1)
        elif name in ("home", "r"):
            self.home()
        elif name in ("m", "v", "o", "u"):
            self.press({"m": "map", "v": "view", "o": "orbit", "u": "up"}[name])
        # h and f1 show or hide the help: nothing the state line holds

    def expected(self):
        e = dict(self.flags, theta=self.theta, phi=self.phi, xpos=self.xpos, ypos=self.ypos, zpos=self.zpos,
                 vertices=self.counts[0], triangles=self.counts[1], label=self.label, titles=dict(self.titles),
                 time=self.time, active=self.active,
                 frameInterval=ACTIVE_INTERVAL if self.active else INACTIVE_INTERVAL)
        return e


POSE = ("theta", "phi", "xpos", "ypos", "zpos")


class Scenario:
    """A script under construction, with the state expected at each `state`."""

    def __init__(self, name, out, size=SIZE):
        self.name, self.size = name, size
        self.dir = os.path.join(out, name)
        os.makedirs(self.dir, exist_ok=True)
        self.viewer = Viewer(size[1])
        self.lines, self.expect, self.pictures = [], [], []

    def add(self, line):
        self.lines.append(line)

    def down(self, x, y, taps=1):
        self.add(f"down {x} {y} {taps}")
        self.viewer.down(x, y, taps)

    def move(self, x, y):
        self.add(f"move {x} {y}")
        self.viewer.move(x, y)

    def up(self, x, y):
        self.add(f"up {x} {y}")
        self.viewer.end()

    def drag(self, points, end="up"):
        self.down(*points[0])
        for p in points[1:]:
            self.move(*p)
        if end == "up":
            self.up(*points[-1])
        else:
            self.add("cancel")

    def tap(self, x, y, taps=1):
        self.down(x, y, taps)
        self.up(x, y)

    def press(self, name):
        self.add(f"press {name}")
        self.viewer.press(name)

    def key(self, name):
        self.add(f"key {name}")
        self.viewer.key(name)

    def wheel(self, steps):
        self.add(f"wheel {steps}")
        self.viewer.wheel(steps)

    def pinch(self, scale):
        self.add(f"pinch {scale}")
        self.viewer.pinch(scale)

    def twist(self, degrees):
        self.add(f"twist {degrees}")
        self.viewer.twist(degrees)

    def wait(self, seconds):
        self.add(f"wait {seconds}")
        self.viewer.time += seconds

    def state(self, note):
        self.add("state")
        self.expect.append((note, self.viewer.expected()))

    def snapshot(self, name):
        path = os.path.join(self.dir, name + ".png")
        if os.path.exists(path):
            os.remove(path)
        self.add(f"snapshot {path}")
        self.pictures.append((name, path))
        return path

    def run(self, program, bundle=None):
        out, err = pl.run_ok(program, "\n".join(self.lines) + "\n", os.path.join(self.dir, "script.txt"),
                             size=self.size if self.size != SIZE else None, bundle=bundle)
        states = pl.state_lines(out)
        if len(states) != len(self.expect):
            raise pl.Failure(f"{len(states)} state lines for {len(self.expect)} 'state' commands:\n{out}")
        problems = []
        for (note, want), got in zip(self.expect, states):
            problems += [f"after {note}: {p}" for p in differences(want, got)]
        if problems:
            raise pl.Failure("\n".join(problems))
        return out, err, states


def differences(want, got):
    problems = []
    for key, value in want.items():
        if key not in got:
            problems.append(f"no '{key}' in the state line")
        elif key in POSE:
            if f32(got[key]) != value:
                problems.append(f"{key} {got[key]!r}, expected {value!r}")
        elif key in ("time", "frameInterval"):
            if got[key] != float(f"{value:.9g}"):
                problems.append(f"{key} {got[key]!r}, expected {value:.9g}")
        elif got[key] != value:
            problems.append(f"{key} {got[key]!r}, expected {value!r}")
    return problems


class Pictures:
    """Compares a scenario's snapshots; with --update writes its baselines instead."""

    def __init__(self, args):
        self.args = args

    def against_baseline(self, name, path, size=SIZE):
        baseline = os.path.join(BASELINES, name + ".png")
        if self.args.update:
            shutil.copyfile(path, baseline)
            print(f"{name}: baseline written to {baseline}")
            return
        self.expect_alike(baseline, path, masks=pl.mask_rects(INTERFACE, size))

    def expect_alike(self, expected, actual, **kw):
        if not os.path.exists(expected):
            raise pl.Failure(f"no baseline {expected} (scripts/update-baselines.sh makes it)")
        diff = os.path.splitext(actual)[0] + "-difference.png"
        alike, report = pl.compare(self.args.compare, expected, actual, diff=diff, **kw)
        print(f"{os.path.basename(actual)} against {os.path.basename(expected)}: {report}")
        if not alike:
            raise pl.Failure(f"{actual} differs from {expected}\n  actual picture: {actual}\n"
                             f"  difference picture: {diff}")


# ---- scenarios ----

def tour(args, pics):
    """Look round the plan, switch to 3-D, orbit, fly down to the roofs,
    switch maps, switch back."""
    s = Scenario("tour", args.out)
    s.state("start")
    s.drag([(160, 300), (165, 295), (140, 280), (100, 250), (90, 230)])
    s.state("walking forward and left")
    s.drag([(200, 200), (200, 210), (230, 240), (260, 300)], end="cancel")
    s.state("walking back, the touch cancelled")
    s.wait(0.1)
    s.snapshot("plan-looked-round")
    s.press("view")
    s.state("switching to 3-D: the plan's pan is kept, zpos -0.4")
    s.drag([(60, 380), (60, 380), (100, 330), (180, 260)])
    s.state("orbiting up and right")
    s.drag([(160, 350), (160, 345), (160, 200), (160, 40)])
    s.state("orbiting past -90")
    s.drag([(160, 200), (160, 200), (150, 260)])
    s.state("orbiting back down from -90")
    s.drag([(160, 200), (160, 200), (160, 160), (160, 100)])
    s.state("orbit tilt held at -90")
    s.drag([(160, 100), (160, 100), (160, 140), (120, 200)])
    s.state("orbiting back to theta -40")
    s.wait(0.1)
    s.snapshot("model-orbited")
    s.press("orbit")
    s.state("pan mode, fly")
    s.drag([(160, 380), (160, 380), (160, 330), (170, 280), (180, 260)])
    s.state("flying down towards the roofs")
    s.wait(0.1)
    s.snapshot("roofs")
    s.drag([(160, 380), (160, 370), (160, 250), (160, 100)])
    s.state("down to the lowest height")
    s.drag([(160, 100), (160, 100), (160, 120), (160, 130)])
    s.state("a little back up")
    s.press("map")
    s.wait(0.1)
    s.state("the other map")
    s.snapshot("roofs-satellite")
    s.press("view")
    s.wait(0.1)
    s.state("back to the plan: start pose, other map")
    back = s.snapshot("plan-back")
    out, err, _ = s.run(args.program)
    loads = [line for line in out.splitlines() if line.startswith("v=")]
    want = ["v=%d i=%d" % model_counts(n) for n in ("map1.txt", "map2c.txt", "map1.txt")]
    if loads != want:
        raise pl.Failure(f"count lines {loads}, expected {want}")
    for name, path in s.pictures[:-1]:
        pics.against_baseline("tour-" + name, path)
    # Back on the plan the pose is the start pose again: the picture is the
    # picture tests' plan with the other map.
    if not args.update:
        pics.expect_alike(os.path.join(PICTURE_BASELINES, "plan-satellite.png"), back,
                          masks=pl.mask_rects(INTERFACE, SIZE))


def double_tap(args, pics):
    """A double tap flips walk and fly once, at its second touch-down, and
    starts a gesture there."""
    s = Scenario("double-tap", args.out)
    s.tap(160, 300)
    s.state("a single tap")
    s.tap(160, 300, taps=2)
    s.state("the second tap of a double tap")
    s.tap(160, 300, taps=3)
    s.state("a third quick tap")
    s.down(150, 250, taps=2)
    s.state("another double tap's touch-down")
    s.move(150, 240)
    s.move(170, 200)
    s.move(190, 180)
    s.up(190, 180)
    s.state("dragging on from the double tap, in walk mode now")
    s.tap(100, 300)
    s.tap(100, 300, taps=2)
    s.drag([(100, 300), (100, 300), (100, 260)])
    s.state("double tap to fly, then a drag upward")
    s.run(args.program)


def up_button(args, pics):
    """The up button flips walk and fly at once, but the label follows only
    at the next refresh."""
    s = Scenario("up-button", args.out)
    s.press("up")
    s.state("the up button")
    s.drag([(160, 300), (160, 300), (160, 260)])
    s.state("a vertical drag after it: fly mode already")
    s.press("orbit")
    s.state("the next refresh")
    s.press("orbit")
    s.press("up")
    s.state("the up button again")
    s.press("map")
    s.state("the map button refreshes")
    _, err, _ = s.run(args.program)
    pressed = [line for line in err.splitlines() if LOG_LINE.match(line) and line.endswith(" Up  Pressed")]
    if len(pressed) != 2:
        raise pl.Failure(f"{len(pressed)} 'Up  Pressed' log lines for two presses:\n{err}")


def resize(args, pics):
    """A re-layout gives the surface the view's new size and draws at once,
    with projection and viewport set again from the new size: the picture is
    that of a view made at the new size, not the old picture in the bottom-left
    corner with the clear colour round it."""
    s = Scenario("resize", args.out)
    s.state("start")
    s.add("resize 480 720")
    s.state("resized to 480x720")
    large = s.snapshot("large")
    s.wait(0.1)
    s.state("frames at the new size")
    s.add("resize 200 300")
    small = s.snapshot("small")
    _, _, states = s.run(args.program)
    drawn = [st["framesDrawn"] for st in states]
    if drawn[1] - drawn[0] != 1:
        raise pl.Failure(f"framesDrawn {drawn[0]} -> {drawn[1]}: a re-layout draws one frame")
    for path, size in ((large, (480, 720)), (small, (200, 300))):
        if pl.png_size(path) != size:
            raise pl.Failure(f"{path}: {pl.png_size(path)} pixels, expected {size}")
        made = Scenario(f"resize-made-{size[0]}x{size[1]}", args.out, size=size)
        made_path = made.snapshot("start")
        made.run(args.program)
        masks = pl.mask_rects(INTERFACE, size)
        pics.expect_alike(made_path, path, masks=masks)
    # The picture of the old behaviour must not pass for the right one.
    corner = os.path.join(s.dir, "corner.png")
    pl.write_corner_png(corner, 480, 720, CLEAR, os.path.join(PICTURE_BASELINES, "plan-street.png"))
    alike, report = pl.compare(args.compare, corner, large, masks=pl.mask_rects(INTERFACE, (480, 720)))
    print(f"large against the corner-only picture: {report}")
    if alike:
        raise pl.Failure(f"{large} is alike the picture that keeps its creation size in the corner")


def lifecycle(args, pics):
    """Inactive, the frame timer slows to 0.2 s: five frames a second; active
    again, 1/60 s. Waits end between ticks, clear of rounding."""
    s = Scenario("lifecycle", args.out)
    s.state("start")
    s.wait(1.005)
    s.state("a second active")
    s.add("resign")
    s.viewer.active = 0
    s.state("resigned")
    s.wait(1.1)
    s.state("1.1 s inactive")
    s.wait(2.0)
    s.state("3.1 s inactive")
    s.add("activate")
    s.viewer.active = 1
    s.state("active again")
    s.wait(0.505)
    s.state("half a second active")
    _, _, st = s.run(args.program)
    f = [x["framesDrawn"] for x in st]
    steps = [("a second active", f[1] - f[0], 60), ("resigning", f[2] - f[1], 0),
             ("1.1 s inactive", f[3] - f[2], 5), ("2 s more inactive", f[4] - f[3], 10),
             ("activating", f[5] - f[4], 0), ("half a second active", f[6] - f[5], 30)]
    wrong = [f"{what}: {got} frames drawn, expected {want}" for what, got, want in steps if got != want]
    if wrong:
        raise pl.Failure("\n".join(wrong))


def missing_model(args, pics):
    """The 3-D model missing from the bundle: the switch still sets modes,
    pose and texts, logs 'Bad Open' and shows no model; the plan comes back."""
    s = Scenario("missing-model", args.out)
    bundle = pl.bundle_without(RESOURCES, os.path.join(s.dir, "bundle"), "map2c.txt")
    s.press("view")
    s.viewer.counts = (0, 0)
    s.state("switching to the missing model")
    s.drag([(160, 300), (160, 300), (200, 260)])
    s.state("orbiting nothing")
    s.press("view")
    s.state("back to the plan")
    _, err, _ = s.run(args.program, bundle=bundle)
    if not any(LOG_LINE.match(line) and line.endswith(" Bad Open") for line in err.splitlines()):
        raise pl.Failure(f"no 'Bad Open' log line:\n{err}")


def desk_keys(args, pics):
    """The wheel and the keys a desktop user reaches for: closer and back,
    arrows as short drags in each mode, tilt within the orbit limits, and
    Home or R back to the model's start; H shows the help and hides it again."""
    s = Scenario("desk-keys", args.out)
    s.wheel(2)
    s.key("left")
    s.key("up")
    s.state("the wheel and arrows in walk mode")
    for _ in range(10):
        s.key("pageup")
    s.key("plus")
    s.key("plus")
    s.key("minus")
    s.state("tilted to the horizon, plus twice, minus once")
    s.key("home")
    s.state("home")
    s.press("orbit")
    s.key("right")
    s.key("down")
    s.key("pagedown")
    s.state("arrows orbit in orbit mode")
    s.press("orbit")
    s.tap(100, 100, 1)
    s.tap(100, 100, 2)
    s.key("up")
    s.key("up")
    s.state("the up arrow rises in fly mode")
    s.wheel(100)
    s.state("the wheel stops two near planes above the ground")
    s.wheel(-1000)
    s.state("and back no further than the place fills a tenth of the view")
    s.press("view")
    s.drag([(160, 300), (160, 300), (220, 250)])
    s.wheel(-3)
    s.key("r")
    s.state("R: the 3-D model's start")
    s.key("home")
    s.press("view")
    plain = s.snapshot("plain")
    s.key("h")
    helped = s.snapshot("help")
    s.key("f1")
    again = s.snapshot("help-gone")
    s.state("help shown and hidden")
    s.run(args.program)
    # The help covers much of the picture, and goes without a trace.
    alike, report = pl.compare(args.compare, plain, helped)
    print(f"help against plain: {report}")
    if alike:
        raise pl.Failure(f"the help did not show: {helped} is like {plain}")
    pics.expect_alike(plain, again)


def two_fingers(args, pics):
    """Pinch and twist lines at the window's middle: spreading comes closer
    and closing goes back as the wheel does, in proportion to the spread's
    logarithm; a twist turns the heading with the fingers; a whole turn shows
    the same picture; pinch 1 and twist 0 change nothing; however far the
    fingers spread or close, the camera stays within the wheel's limits."""
    s = Scenario("two-fingers", args.out)
    v = s.viewer
    s.state("start")
    s.pinch(2)
    if abs(v.zpos / f32(-0.8) - 0.5) > 1e-5:
        raise pl.Failure(f"spreading to twice should halve the height, model says zpos {v.zpos}")
    s.state("spread to twice the distance: the place twice as large")
    s.pinch(0.5)
    s.state("closed to half: back where it was")
    s.pinch(1)
    s.twist(0)
    s.state("pinch 1 and twist 0 change nothing")
    s.twist(30)
    s.state("turned a twelfth clockwise")
    turned = s.snapshot("turned")
    s.twist(360)
    s.state("and a whole turn more")
    again = s.snapshot("turned-again")
    s.twist(-390)
    s.state("turned back")
    for _ in range(3):
        s.pinch(1000)
    if v.zpos != f32(v.reach()[0]):
        raise pl.Failure(f"the model's spread did not reach the nearest limit: {v.zpos} {v.reach()}")
    s.state("spread far: no nearer than the wheel comes")
    for _ in range(3):
        s.pinch(0.001)
    if v.zpos != f32(v.reach()[1]):
        raise pl.Failure(f"the model's closing did not reach the farthest limit: {v.zpos} {v.reach()}")
    s.state("closed far: no further back than the wheel goes")
    s.press("view")
    s.key("pageup")
    s.key("pageup")
    s.pinch(1.7)
    s.twist(-45.5)
    s.state("the 3-D model, tilted: closer and turned anticlockwise")
    s.run(args.program)
    pics.expect_alike(turned, again)


def broken_bundle(args, pics):
    """A bundle with a missing street map, a satellite picture that is no
    image and a broken plan model, opened as `Pelmira DIR`: one line on
    standard error for each, naming it, and the run goes on as ever."""
    s = Scenario("broken-bundle", args.out)
    bundle = pl.bundle_without(RESOURCES, os.path.join(s.dir, "bundle"), "map2.png")
    for name, text in (("map1.png", "not a picture\n"), ("map1.txt", "-4 2\n1 2 three\n")):
        path = os.path.join(bundle, name)
        if os.path.lexists(path):
            os.remove(path)
        with open(path, "w", encoding="ascii") as f:
            f.write(text)
    script = os.path.join(s.dir, "script.txt")
    with open(script, "w", encoding="utf-8") as f:
        f.write("key left\nstate\n")
    done = subprocess.run([args.program, bundle, "--script", script], capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise pl.Failure(f"exit {done.returncode}:\n{done.stderr}")
    lines = [e for e in done.stderr.splitlines() if e.startswith("Pelmira: ")]
    want = [f"Pelmira: {bundle}/map1.txt: ", f"Pelmira: {bundle}/map1.png: not a readable PNG image",
            f"Pelmira: {bundle}/map2.png: missing"]
    if len(lines) != len(want) or any(not got.startswith(w) for got, w in zip(lines, want)):
        raise pl.Failure(f"expected one line each for map1.txt, map1.png and map2.png, got:\n{done.stderr}")
    print("\n".join(lines))
    states = pl.state_lines(done.stdout)
    if len(states) != 1 or f32(states[0]["xpos"]) != f32(0.1) or states[0]["vertices"] != 0:
        raise pl.Failure(f"the run did not go on as ever:\n{done.stdout}")


def pace(args, pics):
    """`pace` is `wait` taking its time on the real clock: the same states,
    frames and picture as the same script with `wait`, and at least as long."""
    runs = {}
    for command in ("wait", "pace"):
        s = Scenario(f"pace-{command}", args.out)
        s.state("start")
        s.drag([(160, 300), (160, 300), (200, 260)])
        s.add(f"{command} 0.505")
        s.viewer.time += 0.505
        s.state("half a second later")
        s.add("resign")
        s.viewer.active = 0
        s.add(f"{command} 0.41")
        s.viewer.time += 0.41
        s.state("two slow ticks later")
        picture = s.snapshot("after")
        started = time.monotonic()
        _, _, states = s.run(args.program)
        runs[command] = (time.monotonic() - started, [x["framesDrawn"] for x in states], picture)
    (_, wait_frames, wait_picture), (pace_took, pace_frames, pace_picture) = runs["wait"], runs["pace"]
    if pace_frames != wait_frames:
        raise pl.Failure(f"frames drawn {pace_frames} with pace, {wait_frames} with wait")
    if pace_took < 0.915:
        raise pl.Failure(f"pacing 0.915 s took {pace_took:.3f} s of real time")
    pics.expect_alike(wait_picture, pace_picture)


BAD_LINES = [
    ("jump 1 2", "unknown command 'jump'"),
    ("down 10", "down X Y [TAPS]"),
    ("down ten 20", "X must be a number"),
    ("down 10 20 0", "TAPS"),
    ("down 10 20 two", "TAPS"),
    ("move 10 20", "without a touch down"),
    ("up 10 20", "without a touch down"),
    ("cancel", "without a touch down"),
    ("down 10 20\ndown 30 40", "already down"),
    ("press home", "there is no control 'home' in the interface"),
    ("key hyper", "unknown key 'hyper'"),
    ("press", "press NAME"),
    ("wait -1", "must not be negative"),
    ("wait soon", "SECONDS must be a number"),
    ("wait inf", "SECONDS must be a number"),
    ("pace -1", "'pace': SECONDS must not be negative"),
    ("pace 3601", "'pace': SECONDS must be at most 3600"),
    ("resize 10 480", "from 64 to 4096"),
    ("resize 320", "resize W H"),
    ("resize 320.5 480", "whole number"),
    ("state now", "takes no arguments"),
    ("resign 1", "takes no arguments"),
    ("snapshot", "snapshot FILE"),
    ("snapshot /nonexistent-folder/x.png", "/nonexistent-folder/x.png"),
    ("wheel", "wheel STEPS [X Y]"),
    ("wheel 1 100", "give both X and Y, or neither"),
    ("wheel fast", "STEPS must be a number"),
    ("pinch 0", "'pinch': SCALE must be from 0.001 to 1000, not '0'"),
    ("pinch -2 100 100", "'pinch': SCALE must be from 0.001 to 1000, not '-2'"),
    ("pinch nan", "'pinch': SCALE must be a number"),
    ("pinch", "pinch SCALE [X Y]"),
    ("twist inf", "'twist': DEGREES must be a number"),
    ("twist 90 100", "'twist': give both X and Y, or neither"),
    ("twist 1e4", "'twist': DEGREES must be from -3600 to 3600"),
]


def bad_scripts(args, pics):
    """Each bad line: exit status 2 and one error line naming the script's
    file and the line, after a few good lines and a comment."""
    out = os.path.join(args.out, "bad-scripts")
    os.makedirs(out, exist_ok=True)
    prefix = ["# a comment", "", "wait 0.1", "state"]
    problems = []
    for i, (bad, words) in enumerate(BAD_LINES):
        path = os.path.join(out, f"bad-{i}.txt")
        code, _, err = pl.run_viewer(args.program, "\n".join(prefix + [bad, "state"]) + "\n", path)
        line = len(prefix) + bad.count("\n") + 1
        errors = [e for e in err.splitlines() if not LOG_LINE.match(e)]
        where = f"{path}:{line}: "
        if code != 2 or len(errors) != 1 or where not in errors[0] or words not in errors[0]:
            problems.append(f"{bad!r}: exit {code}, error lines {errors}; expected exit 2 and one line "
                            f"with '{where}' and '{words}'")
        else:
            print(f"{bad!r}: {errors[0]}")
    if problems:
        raise pl.Failure("\n".join(problems))


SCENARIOS = {"tour": tour, "double-tap": double_tap, "up-button": up_button, "resize": resize,
             "lifecycle": lifecycle, "missing-model": missing_model, "bad-scripts": bad_scripts,
             "desk-keys": desk_keys, "broken-bundle": broken_bundle,
             "pace": pace, "two-fingers": two_fingers}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--compare", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--update", action="store_true", help="rewrite the baselines of the tour")
    parser.add_argument("scenario", nargs="?", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    if not args.update and not args.scenario:
        parser.error("give a scenario or --update")
    args.out = os.path.abspath(args.out)
    pics = Pictures(args)
    try:
        if args.update:
            os.makedirs(BASELINES, exist_ok=True)
            tour(args, pics)
        else:
            SCENARIOS[args.scenario](args, pics)
    except pl.Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
