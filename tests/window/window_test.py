#!/usr/bin/env python3
"""Runs the viewer in a real X server (Xvfb), photographs its window and checks
that the buttons, the label and the status bar are drawn where the interface
file puts them; then presses Escape and checks the program ends cleanly.

Usage: window_test.py PROGRAM INTERFACE_FILE
Exits 77 (skipped) when Xvfb is not installed.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
ZOOM = 2
STATUS_BAR_POINTS = 20
SETTLE = 0.5              # seconds of frames after the first, before the window is judged
START_TIMEOUT = 30.0      # seconds for the server and the first frames
EXIT_TIMEOUT = 5.0        # seconds from Escape to the program's end


class Failure(Exception):
    pass


def need(tool):
    path = shutil.which(tool)
    if not path:
        raise Failure(f"{tool} is not installed (scripts/setup.sh installs it)")
    return path


def start_xvfb(workdir):
    """Starts Xvfb on a display number it picks itself; answers (process, ":N")."""
    read_end, write_end = os.pipe()
    log = open(os.path.join(workdir, "xvfb.log"), "wb")
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + START_TIMEOUT
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        proc.kill()
        raise Failure("Xvfb did not start: see " + log.name)
    return proc, ":" + number.strip().decode()


HINT_FADE = 1.0  # seconds the start's "H for help" takes to fade once the user does something


def dismiss_hint(env, wid, proc, frame_log, app_log=None):
    """Every start shows "H for help" for a few seconds; the first key starts
    its fade. F2 is a key the viewer gives to no one, so the pictures taken
    after this show neither the hint nor any other change."""
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, check=True, capture_output=True, timeout=60)
    subprocess.run(["xdotool", "key", "F2"], env=env, check=True, capture_output=True, timeout=60)
    time.sleep(HINT_FADE + 0.2)
    wait_for_frames(proc, frame_log, frame_count(frame_log) + 3, app_log=app_log)


# ---- the interface file ----

def controls(path):
    """Buttons, labels and 3-D views with their frames in window points: [(kind, name, x, y, w, h)]."""
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        raise Failure(f"cannot read the interface file {path}: {e}")
    found = []

    def walk(obj, ox, oy, is_root):
        if obj.get("hidden"):
            return
        x, y, w, h = obj.get("frame", [0, 0, 0, 0])
        # The window's own origin is where it lies on the screen, not in its picture.
        if is_root:
            x = y = 0
        x, y = ox + x, oy + y
        name = obj.get("id") or obj.get("title") or obj.get("text") or obj["class"]
        if obj["class"] in ("UIButton", "UILabel", "EAGLView"):
            found.append((obj["class"], name, x, y, w, h))
        for sub in obj.get("subviews", []):
            walk(sub, x, y, False)

    windows = [o for o in doc.get("objects", []) if o.get("class") == "UIWindow"]
    if not windows:
        raise Failure(f"{path}: no UIWindow among the objects")
    walk(windows[0], 0, 0, True)
    size = windows[0].get("frame", [0, 0, 0, 0])[2:]
    return size, found


# ---- the screenshot ----

class Picture:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        fields, pos = [], 0
        while len(fields) < 4:  # P6 width height maxval, with comments and whitespace between
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure(f"{path}: not an 8-bit binary PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:]

    def rgb(self, x, y):
        i = (y * self.width + x) * 3
        return self.pixels[i], self.pixels[i + 1], self.pixels[i + 2]

    def region(self, x0, y0, x1, y1):
        """Pixels of the rectangle given in points."""
        for y in range(max(0, int(y0 * ZOOM)), min(self.height, int(y1 * ZOOM))):
            for x in range(max(0, int(x0 * ZOOM)), min(self.width, int(x1 * ZOOM))):
                yield self.rgb(x, y)


def luminance(p):
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]


def check_button(pic, name, x, y, w, h, problems):
    inner = list(pic.region(x + 3, y + 3, x + w - 3, y + h - 3))
    plate = sum(1 for p in inner if min(p) >= 185) / max(len(inner), 1)
    ink = sum(1 for p in inner if max(p) < 110)
    if plate < 0.5:
        problems.append(f"button {name} at {x},{y} {w}x{h}: only {plate:.0%} of it is the pale plate")
    if ink < 10 * ZOOM * ZOOM:
        problems.append(f"button {name} at {x},{y} {w}x{h}: no title drawn ({ink} dark pixels)")


def check_label(pic, name, x, y, w, h, problems):
    area = list(pic.region(x - 1, y - 1, x + w + 1, y + h + 1))
    light = sum(1 for p in area if min(p) >= 235)
    dark = sum(1 for p in area if max(p) < 70)
    if light < 8 * ZOOM * ZOOM or dark < 8 * ZOOM * ZOOM:
        problems.append(f"label {name} at {x},{y} {w}x{h}: no outlined text ({light} light, {dark} dark pixels)")


def outside_controls(found, x, y):
    return not any(cx - 2 <= x < cx + cw + 2 and cy - 2 <= y < cy + ch + 2
                   for kind, _, cx, cy, cw, ch in found if kind != "EAGLView")


def check_gl_view(pic, name, x, y, w, h, found, problems):
    # What the view presented shows between the controls: not the black of a
    # view that never drew.
    seen = lit = 0
    for py in range(int(max(y, STATUS_BAR_POINTS) * ZOOM), min(pic.height, int((y + h) * ZOOM)), 3):
        for px in range(int(x * ZOOM), min(pic.width, int((x + w) * ZOOM)), 3):
            if outside_controls(found, px / ZOOM, py / ZOOM):
                seen += 1
                lit += max(pic.rgb(px, py)) > 40
    if lit < 0.5 * max(seen, 1):
        problems.append(f"3-D view {name}: its picture is not shown ({lit} of {seen} sampled pixels lit)")


def check_status_bar(pic, width_points, found, problems):
    # Beside the time text, the translucent strip halves what lies under it;
    # just below it nothing is darkened. Controls near it are left out.
    def band(y0, y1):
        side = []
        for x0, x1 in ((0, width_points * 0.3), (width_points * 0.7, width_points)):
            for py in range(int(y0 * ZOOM), int(y1 * ZOOM)):
                for px in range(int(x0 * ZOOM), min(pic.width, int(x1 * ZOOM))):
                    if outside_controls(found, px / ZOOM, py / ZOOM):
                        side.append(pic.rgb(px, py))
        return sum(luminance(p) for p in side) / max(len(side), 1)

    inside, edge_in, edge_out = band(0, STATUS_BAR_POINTS), band(18, 20), band(20, 22)
    below = band(STATUS_BAR_POINTS, 2 * STATUS_BAR_POINTS)
    if not inside < 0.7 * below:
        problems.append(f"status bar: the top {STATUS_BAR_POINTS} points are not darkened "
                        f"(mean {inside:.0f} against {below:.0f} below)")
    if not edge_in < 0.75 * edge_out:
        problems.append(f"status bar: does not end at {STATUS_BAR_POINTS} points "
                        f"(rows just inside {edge_in:.0f}, just below {edge_out:.0f})")
    centre = list(pic.region(width_points / 2 - 40, 0, width_points / 2 + 40, STATUS_BAR_POINTS))
    white = sum(1 for p in centre if min(p) >= 220)
    if white < 8 * ZOOM * ZOOM:
        problems.append(f"status bar: no time text in its middle ({white} white pixels)")


# ---- running the program ----

def frame_count(frame_log):
    """Frames the program has shown so far: the lines of its frame log."""
    try:
        with open(frame_log) as f:
            return sum(1 for _ in f)
    except OSError:
        return 0


def wait_for_frames(proc, frame_log, count, timeout=START_TIMEOUT, app_log=None):
    deadline = time.monotonic() + timeout
    while frame_count(frame_log) < count:
        if proc.poll() is not None:
            where = f"; see {app_log}" if app_log else ""
            raise Failure(f"the program ended before showing {count} frames (status {proc.returncode}){where}")
        if time.monotonic() > deadline:
            raise Failure(f"no {count} frames shown within {timeout:.0f} s")
        time.sleep(0.05)


def window_id(env):
    out = subprocess.run(["xdotool", "search", "--name", "^Pelmira"], env=env, capture_output=True, text=True)
    ids = out.stdout.split()
    if not ids:
        raise Failure("no window whose title starts with Pelmira")
    return ids[0]


def window_size(env, wid):
    out = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True, check=True).stdout
    values = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
    return int(values["Width"]), int(values["Height"])


def run(program, interface):
    for tool in ("xdotool", "xwininfo", "import"):
        need(tool)
    (width, height), found = controls(interface)
    for wanted in ("UIButton", "UILabel", "EAGLView"):
        if not any(kind == wanted for kind, *_ in found):
            raise Failure(f"{interface}: no {wanted} in the window")
    work = tempfile.mkdtemp(prefix="pelmira-window-")
    xvfb, display = start_xvfb(work)
    app = None
    try:
        env = dict(os.environ, DISPLAY=display, PELMIRA_FRAME_LOG=os.path.join(work, "frames.log"))
        env.pop("WAYLAND_DISPLAY", None)
        app_log = open(os.path.join(work, "app.log"), "wb")
        app = subprocess.Popen([program, "--zoom", str(ZOOM), "--size", f"{int(width)}x{int(height)}"], env=env,
                               stdout=app_log, stderr=app_log)
        wait_for_frames(app, env["PELMIRA_FRAME_LOG"], 1)
        wid = window_id(env)
        dismiss_hint(env, wid, app, env["PELMIRA_FRAME_LOG"])
        time.sleep(SETTLE)

        problems = []
        got = window_size(env, wid)
        if got != (int(width) * ZOOM, int(height) * ZOOM):
            problems.append(f"window is {got[0]}x{got[1]} pixels, not the interface file's "
                            f"{width}x{height} points at zoom {ZOOM}")
        shot = os.path.join(work, "window.ppm")
        subprocess.run(["import", "-window", wid, "-depth", "8", "ppm:" + shot], env=env, check=True, capture_output=True)
        pic = Picture(shot)
        for kind, name, x, y, w, h in found:
            if kind == "EAGLView":
                check_gl_view(pic, name, x, y, w, h, found, problems)
            else:
                (check_button if kind == "UIButton" else check_label)(pic, name, x, y, w, h, problems)
        check_status_bar(pic, width, found, problems)

        subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, check=True, capture_output=True)
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True, capture_output=True)
        try:
            status = app.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            problems.append(f"the program did not end within {EXIT_TIMEOUT:.0f} s of Escape")
        else:
            if status != 0:
                problems.append(f"the program ended with status {status} after Escape")
        if problems:
            raise Failure("\n".join(problems) + f"\n(screenshot and logs kept in {work})")
        print(f"window test: {len(found)} views and the status bar checked, clean exit")
        shutil.rmtree(work, ignore_errors=True)
    finally:
        if app and app.poll() is None:
            app.kill()
            app.wait()
        xvfb.terminate()
        xvfb.wait()


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if not shutil.which("Xvfb"):
        print("Xvfb is not installed: window test skipped")
        return SKIP
    try:
        run(sys.argv[1], sys.argv[2])
    except (Failure, subprocess.CalledProcessError) as e:
        print(f"window test failed: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
