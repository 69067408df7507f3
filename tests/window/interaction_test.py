#!/usr/bin/env python3
"""Drives the viewer in a real X server (Xvfb) with the mouse and keys, as a
user would, and checks what each action does to the window's picture: a drag
moves the view and a drag back restores it, a click without movement changes
nothing, the map button and the M key swap the map, the 3-D button swaps the
model (and a tilt in orbit mode shows the sky), the orbit button renames
itself, a double click turns the label from "Walk" to "Fly" and back exactly
as the headless program draws them, and Escape ends the program with status 0.

Usage: interaction_test.py PROGRAM INTERFACE_FILE [PROGRAM_OPTION...]
The options (e.g. --bundle DIR) go to both the window and the headless runs.
Exits 77 (skipped) when Xvfb or xdotool is not installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The window test's helpers, imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import (Failure, Picture, controls, dismiss_hint, frame_count, need, outside_controls,  # noqa: E402
                         start_xvfb, wait_for_frames, window_id)

SKIP = 77
STATUS_BAR_POINTS = 20
SKY = (51, 204, 204)          # the view's clear colour
PIXEL_TOLERANCE = 24          # channel difference still counted as the same pixel
SAME_SHARE = 0.01             # at most this share of a region may differ for "the same picture"
LABEL_SAME_SHARE = 0.03       # window against headless label: font edges may round differently
START_TIMEOUT = 60.0          # seconds for the server, the program and its first frames
SETTLE_TIMEOUT = 30.0         # seconds for the picture to stop changing after an action
EXIT_TIMEOUT = 10.0           # seconds from Escape to the program's end
STEP_PAUSE = 0.03             # seconds between the motion steps of a drag
DOUBLE_TAP_GAP = 0.6          # seconds that keep separate clicks from counting as a double click


# ---- regions of the window, in pixel offsets into a zoom-1 screenshot ----

class Layout:
    def __init__(self, interface):
        (width, height), found = controls(interface)
        self.width, self.height = int(width), int(height)
        self.frames = {name: (x, y, w, h) for _, name, x, y, w, h in found}
        for needed in ("glView", "map", "view", "orbit", "label"):
            if needed not in self.frames:
                raise Failure(f"{interface}: no control with id '{needed}'")
        gx, gy, gw, gh = self.frames["glView"]
        top, bottom = max(gy, STATUS_BAR_POINTS), gy + gh
        third = (bottom - top) // 3
        lx, ly, lw, lh = self.frames["label"]
        ox, oy, ow, oh = self.frames["orbit"]
        between = lambda x, y: outside_controls(found, x, y)  # noqa: E731
        # The 3-D view is judged between the controls and below the status bar;
        # the label with its outline, which may pass its frame by a point.
        self.regions = {
            "view": self.points(gx, top, gx + gw, bottom, between),
            "view's upper third": self.points(gx, top, gx + gw, top + third, between),
            "view's lower third": self.points(gx, bottom - third, gx + gw, bottom, between),
            "label": self.points(lx - 1, ly - 1, lx + lw + 1, ly + lh + 1),
            "orbit title": self.points(ox + 3, oy + 3, ox + ow - 3, oy + oh - 3),
        }

    def points(self, x0, y0, x1, y1, keep=lambda x, y: True):
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.width, int(x1)), min(self.height, int(y1))
        return [(y * self.width + x) * 3 for y in range(y0, y1) for x in range(x0, x1) if keep(x, y)]

    def centre(self, name):
        x, y, w, h = self.frames[name]
        return int(x + w / 2), int(y + h / 2)


def differing_share(a, b, offsets):
    """Share of the region's pixels whose colour differs beyond the tolerance."""
    pa, pb = a.pixels, b.pixels
    differ = sum(1 for i in offsets
                 if max(abs(pa[i] - pb[i]), abs(pa[i + 1] - pb[i + 1]), abs(pa[i + 2] - pb[i + 2])) > PIXEL_TOLERANCE)
    return differ / max(len(offsets), 1)


def sky_share(pic, offsets):
    p = pic.pixels
    sky = sum(1 for i in offsets if all(abs(p[i + c] - SKY[c]) <= 3 for c in range(3)))
    return sky / max(len(offsets), 1)


# ---- the program in the window ----

class Session:
    def __init__(self, program, options, layout, work, display, env=None, keep_hint=False):
        self.layout, self.work = layout, work
        self.env = dict(os.environ, DISPLAY=display, PELMIRA_FRAME_LOG=os.path.join(work, "frames.log"))
        self.env.update(env or {})
        self.env.pop("WAYLAND_DISPLAY", None)
        self.log = open(os.path.join(work, "app.log"), "wb")
        size = f"{layout.width}x{layout.height}"
        self.proc = subprocess.Popen([program, "--zoom", "1", "--size", size, *options], env=self.env, cwd=work,
                                     stdout=self.log, stderr=self.log)
        self.shots = 0
        self.wait_frames(1, START_TIMEOUT)
        self.wid = window_id(self.env)
        # Unfocused, the program draws five frames a second and may not see keys.
        self.xdotool("windowfocus", "--sync", self.wid)
        if not keep_hint:
            self.dismiss_hint()

    def dismiss_hint(self):
        dismiss_hint(self.env, self.wid, self.proc, self.env["PELMIRA_FRAME_LOG"], self.log.name)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True, timeout=60)

    def frames(self):
        return frame_count(self.env["PELMIRA_FRAME_LOG"])

    def wait_frames(self, count, timeout):
        wait_for_frames(self.proc, self.env["PELMIRA_FRAME_LOG"], count, timeout, self.log.name)

    def capture(self):
        self.shots += 1
        path = os.path.join(self.work, f"shot{self.shots:02d}.ppm")
        subprocess.run(["import", "-window", self.wid, "-depth", "8", "ppm:" + path],
                       env=self.env, check=True, capture_output=True, timeout=60)
        pic = Picture(path)
        if (pic.width, pic.height) != (self.layout.width, self.layout.height):
            raise Failure(f"{path}: the window is {pic.width}x{pic.height} pixels, not "
                          f"{self.layout.width}x{self.layout.height} at zoom 1")
        return pic

    def settled(self):
        """The picture once the program has drawn a few frames since the last action
        and two screenshots in a row agree below the status bar (whose clock moves)."""
        self.wait_frames(self.frames() + 3, SETTLE_TIMEOUT)
        below_bar = STATUS_BAR_POINTS * self.layout.width * 3
        deadline = time.monotonic() + SETTLE_TIMEOUT
        time.sleep(0.3)
        last = self.capture()
        while time.monotonic() < deadline:
            time.sleep(0.3)
            pic = self.capture()
            if pic.pixels[below_bar:] == last.pixels[below_bar:]:
                return pic
            last = pic
        raise Failure(f"the picture kept changing for {SETTLE_TIMEOUT:.0f} s")

    # The actions, each followed by the settled picture.

    def click(self, x, y):
        self.xdotool("mousemove", "--window", self.wid, str(x), str(y), "sleep", "0.1", "click", "1")
        return self.settled()

    def button(self, name):
        return self.click(*self.layout.centre(name))

    def double_click(self, x, y):
        time.sleep(DOUBLE_TAP_GAP)
        self.xdotool("mousemove", "--window", self.wid, str(x), str(y), "sleep", "0.1",
                     "click", "--repeat", "2", "--delay", "60", "1")
        time.sleep(DOUBLE_TAP_GAP)
        return self.settled()

    def drag(self, x0, y0, x1, y1, steps=10):
        args = ["mousemove", "--window", self.wid, str(x0), str(y0), "sleep", "0.1", "mousedown", "1"]
        for i in range(1, steps + 1):
            x, y = x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps
            args += ["sleep", str(STEP_PAUSE), "mousemove", "--window", self.wid, str(x), str(y)]
        args += ["sleep", "0.1", "mouseup", "1"]
        time.sleep(DOUBLE_TAP_GAP)
        self.xdotool(*args)
        return self.settled()

    def key(self, name):
        self.xdotool("key", name)
        return self.settled()

    def quit(self):
        self.xdotool("key", "Escape")
        try:
            return self.proc.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            return None


# ---- the labels as the headless program draws them ----

def headless_labels(program, options, layout, work):
    """Screenshots of the headless program before and after a double tap."""
    x, y = layout.centre("glView")
    walk, fly = os.path.join(work, "walk.png"), os.path.join(work, "fly.png")
    script = os.path.join(work, "labels.txt")
    with open(script, "w") as f:
        f.write(f"wait 0.2\nsnapshot {walk}\ndown {x} {y} 2\nup {x} {y}\nwait 0.2\nsnapshot {fly}\n")
    out = subprocess.run([program, "--headless", "--script", script, *options], cwd=work,
                         capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise Failure(f"the headless run failed (status {out.returncode}): {out.stderr.strip()}")
    pictures = []
    for png in (walk, fly):
        ppm = png[:-4] + ".ppm"
        subprocess.run(["convert", png, "-depth", "8", "ppm:" + ppm], check=True, capture_output=True, timeout=60)
        pictures.append(Picture(ppm))
    return pictures


# ---- the checks ----

class Checks:
    """Compares pictures in a named region and keeps what went wrong."""

    def __init__(self, layout):
        self.regions = layout.regions
        self.problems = []

    def changed(self, what, region, a, b, least):
        share = differing_share(a, b, self.regions[region])
        print(f"  {what}, {region}: {share:.1%} of the pixels differ (at least {least:.0%} wanted)")
        if share < least:
            self.problems.append(f"{what}, {region}: only {share:.1%} of the pixels differ, not at least {least:.0%}")

    def same(self, what, region, a, b, most=SAME_SHARE):
        share = differing_share(a, b, self.regions[region])
        print(f"  {what}, {region}: {share:.1%} of the pixels differ (at most {most:.0%} allowed)")
        if share > most:
            self.problems.append(f"{what}, {region}: {share:.1%} of the pixels differ, more than {most:.0%}")

    def sky(self, what, region, pic, least=0.0, most=1.0):
        share = sky_share(pic, self.regions[region])
        print(f"  {what}, {region}: {share:.1%} sky ({least:.0%} to {most:.0%} wanted)")
        if not least <= share <= most:
            self.problems.append(f"{what}, {region}: the sky colour covers {share:.1%}, "
                                 f"not {least:.0%} to {most:.0%}")


def interact(app, layout, walk_ref, fly_ref, check):
    cx, cy = layout.centre("glView")
    start = app.settled()
    check.same("at start against the headless 'Walk'", "label", start, walk_ref, LABEL_SAME_SHARE)
    check.same("a click without movement", "view", start, app.click(cx + 40, cy - 80))

    # Pan: a drag moves the map; the same drag backwards puts it back.
    check.changed("a drag", "view", start, app.drag(cx, cy + 40, cx + 60, cy + 120), 0.3)
    check.same("a drag and the drag back", "view", start, app.drag(cx + 60, cy + 120, cx, cy + 40))

    # Each action changes its region and a second one undoes it; some must
    # also give the picture that another way to the same state gives.
    like = {"the headless 'Fly'": fly_ref}
    toggles = [
        # name, action, region, least share changed, the picture it must match
        ("the map button", lambda: app.button("map"), "view", 0.3, None),
        ("key m", lambda: app.key("m"), "view", 0.3, "the map button"),
        ("the orbit button", lambda: app.button("orbit"), "orbit title", 0.05, None),
        ("a double click", lambda: app.double_click(cx, cy), "label", 0.05, "the headless 'Fly'"),
    ]
    for name, act, region, least, match in toggles:
        before = app.settled()
        like[name] = after = act()
        check.changed(name, region, before, after, least)
        if match:
            check.same(f"{name} against {match}", region, like[match], after,
                       LABEL_SAME_SHARE if region == "label" else SAME_SHARE)
        check.same(f"{name} twice", region, before, act())

    # The model: the 3-D button swaps it. It starts in orbit mode looking
    # straight down; dragging up tilts the camera part way to the horizon,
    # so the sky fills the top while the town stays at the bottom.
    plan = app.settled()
    model = app.button("view")
    check.changed("the 3-D button", "view", plan, model, 0.3)
    check.sky("the 3-D model from above", "view's upper third", model, most=0.05)
    tilted = app.drag(cx, cy + 100, cx, cy + 20)
    check.changed("a drag up in orbit mode", "view", model, tilted, 0.3)
    check.sky("a drag up in orbit mode", "view's upper third", tilted, least=0.5)
    check.sky("a drag up in orbit mode", "view's lower third", tilted, most=0.1)
    check.same("the plan button, back to the plan", "view", plan, app.button("view"))


def run(program, interface, options):
    for tool in ("import", "convert"):
        need(tool)
    layout = Layout(interface)
    work = tempfile.mkdtemp(prefix="pelmira-interaction-")
    kept = f"(screenshots and logs kept in {work})"
    xvfb, display = start_xvfb(work)
    app = None
    try:
        walk_ref, fly_ref = headless_labels(program, options, layout, work)
        app = Session(program, options, layout, work, display)
        check = Checks(layout)
        interact(app, layout, walk_ref, fly_ref, check)
        status = app.quit()
        if status is None:
            check.problems.append(f"the program did not end within {EXIT_TIMEOUT:.0f} s of Escape")
        elif status != 0:
            check.problems.append(f"the program ended with status {status} after Escape")
        if check.problems:
            raise Failure("\n".join(check.problems))
        print(f"interaction test: {app.shots} screenshots checked, clean exit")
        shutil.rmtree(work, ignore_errors=True)
    except subprocess.CalledProcessError as e:
        raise Failure(f"{e}: {e.stderr.decode(errors='replace').strip()}\n{kept}")
    except (Failure, OSError, subprocess.TimeoutExpired) as e:
        raise Failure(f"{e}\n{kept}")
    finally:
        if app:
            app.close()
        xvfb.terminate()
        xvfb.wait()


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"{tool} is not installed: interaction test skipped")
            return SKIP
    try:
        # The program runs in a scratch folder, where its snapshots land.
        run(os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:])
    except (Failure, OSError, subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        print(f"interaction test failed: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
