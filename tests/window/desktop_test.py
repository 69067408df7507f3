#!/usr/bin/env python3
"""The window as a desktop window, in a real X server (Xvfb) with a window
manager (openbox): it opens at a portrait size that suits the screen; resized
and in full screen (F11) the picture fills the view (no band of sky where the
old picture would have kept its size in a corner); a session of resizing,
full screen and keys leaves the home and configuration folders exactly as they
were, and the next run opens at the same suitable size, not the last one.

Usage: desktop_test.py PROGRAM
Exits 77 (skipped) when Xvfb, openbox or xdotool is not installed.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import (Failure, Picture, dismiss_hint, frame_count, start_xvfb, wait_for_frames,  # noqa: E402
                         window_id, window_size)

SKIP = 77
SCREEN = (1280, 1024)         # what start_xvfb makes
SKY = (51, 204, 204)          # the view's clear colour
SKY_TOLERANCE = 10
START_TIMEOUT = 60.0
SETTLE_TIMEOUT = 30.0
EXIT_TIMEOUT = 10.0
RESIZED = (600, 900)          # window pixels: larger than the first window both ways
SMALLEST = (295, 95)          # where the interface's label and four buttons stop fitting


def is_sky(p):
    return all(abs(a - b) <= SKY_TOLERANCE for a, b in zip(p, SKY))


def check_filled(pic, what, problems):
    """At the plan's start pose the plan spans the view's whole width at its
    middle, with equal bands of sky (or none) above and below. A picture kept
    at an older size sits in the bottom-left corner with sky right of it and
    above it."""
    w, h = pic.width, pic.height
    band = [(x, y) for y in range(int(h * 0.45), int(h * 0.55), 2) for x in range(0, w, 2)]
    sky = sum(1 for x, y in band if is_sky(pic.rgb(x, y))) / len(band)
    if sky > 0.03:
        problems.append(f"{what}: {sky:.0%} of the view's middle rows are sky; the plan does not span the view")
    for x in (w // 4, w // 2, 3 * w // 4):
        top = next((y for y in range(h) if not is_sky(pic.rgb(x, y)) and y > 24), h)
        bottom = next((h - 1 - y for y in range(h - 1, -1, -1) if not is_sky(pic.rgb(x, y)) and y < h - 60), h)
        # The status bar and the buttons are left out of the bands by the margins above.
        if abs(max(top - 24, 0) - max(bottom - 60, 0)) > 0.08 * h:
            problems.append(f"{what}: at x={x} the sky above the plan ({top} rows) and below it ({bottom} rows) "
                            "differ: the picture is not centred in the view")


class Desktop:
    def __init__(self, program, work):
        self.program, self.work = program, work
        self.xvfb, display = start_xvfb(work)
        # A home and a configuration folder of the test's own, each with
        # something in it already, as a user's would have.
        self.home, self.config = os.path.join(work, "home"), os.path.join(work, "config")
        for folder in (os.path.join(self.home, ".config", "other"), os.path.join(self.config, "other")):
            os.makedirs(folder)
            with open(os.path.join(folder, "settings"), "w") as f:
                f.write("kept\n")
        self.env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=self.config, HOME=self.home,
                        PELMIRA_FRAME_LOG=os.path.join(work, "frames.log"))
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wm_log = open(os.path.join(work, "openbox.log"), "wb")
        # The window manager keeps its own files: give it a home of its own.
        wm_env = dict(self.env, HOME=os.path.join(work, "wm-home"), XDG_CONFIG_HOME=os.path.join(work, "wm-config"))
        wm_env.pop("XDG_CACHE_HOME", None)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=wm_env, stdout=self.wm_log, stderr=self.wm_log)
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:  # the window manager announces itself on the root window
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                 capture_output=True, text=True).stdout
            if "window id" in out:
                break
            time.sleep(0.1)
        else:
            raise Failure("openbox did not start")
        self.app = None
        self.runs = 0

    def close(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self.wm.terminate()
        self.wm.wait()
        self.xvfb.terminate()
        self.xvfb.wait()

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True, timeout=60)

    def frames(self):
        return frame_count(self.env["PELMIRA_FRAME_LOG"])

    def wait_frames(self, count, timeout=START_TIMEOUT):
        wait_for_frames(self.app, self.env["PELMIRA_FRAME_LOG"], count, timeout, self.log_path)

    def start(self):
        self.runs += 1
        if os.path.exists(self.env["PELMIRA_FRAME_LOG"]):
            os.remove(self.env["PELMIRA_FRAME_LOG"])
        self.log_path = os.path.join(self.work, f"app{self.runs}.log")
        self.log = open(self.log_path, "wb")
        self.app = subprocess.Popen([self.program], env=self.env, stdout=self.log, stderr=self.log)
        self.wait_frames(1)
        self.wid = window_id(self.env)
        dismiss_hint(self.env, self.wid, self.app, self.env["PELMIRA_FRAME_LOG"], self.log_path)
        return self.wait_size(lambda size: True)

    def geometry(self):
        out = subprocess.run(["xwininfo", "-id", self.wid], env=self.env, capture_output=True, text=True,
                             check=True).stdout
        values = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def wait_size(self, wanted):
        """The window's size once it satisfies `wanted` and the program has drawn since."""
        deadline = time.monotonic() + SETTLE_TIMEOUT
        while time.monotonic() < deadline:
            size = window_size(self.env, self.wid)
            if wanted(size):
                self.wait_frames(self.frames() + 10, SETTLE_TIMEOUT)
                time.sleep(0.3)
                return size
            time.sleep(0.1)
        raise Failure(f"the window stayed {window_size(self.env, self.wid)}")

    def shot(self, name):
        path = os.path.join(self.work, name + ".ppm")
        subprocess.run(["import", "-window", self.wid, "-depth", "8", "ppm:" + path], env=self.env, check=True,
                       capture_output=True, timeout=60)
        return Picture(path)

    def quit(self):
        self.xdotool("windowfocus", "--sync", self.wid)
        self.xdotool("key", "Escape")
        try:
            status = self.app.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {EXIT_TIMEOUT:.0f} s of Escape")
        self.log.close()
        if status != 0:
            raise Failure(f"the program ended with status {status}; see {self.log_path}")
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()


def tree(folder):
    """Everything under `folder` as it stands: each entry's kind, size, time of
    last change and, for files, a digest of the contents."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            digest = ""
            if name in files and os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            found[os.path.relpath(path, folder)] = (st.st_mode, st.st_size, st.st_mtime_ns, digest)
    st = os.lstat(folder)
    found["."] = (st.st_mode, st.st_mtime_ns)
    return found


def compare_trees(what, before, after, problems):
    for path in sorted(set(before) | set(after)):
        if before.get(path) != after.get(path):
            change = "made" if path not in before else "removed" if path not in after else "changed"
            problems.append(f"{what}: {path} was {change}")


def run(program):
    work = tempfile.mkdtemp(prefix="pelmira-desktop-")
    desk = Desktop(program, work)
    problems = []
    try:
        folders = {"$HOME": desk.home, "$XDG_CONFIG_HOME": desk.config}
        before = {name: tree(path) for name, path in folders.items()}
        # Two thirds of the screen's height, the phone's 2:3.
        w, h = desk.start()
        if abs(h - SCREEN[1] * 2 / 3) > 2 or abs(w - h * 2 / 3) > 2:
            problems.append(f"first window {w}x{h}: not two thirds of the {SCREEN[1]}-pixel screen at 2:3")
        check_filled(desk.shot("first"), f"first window {w}x{h}", problems)
        first = (w, h)

        desk.xdotool("windowsize", desk.wid, str(RESIZED[0]), str(RESIZED[1]))
        size = desk.wait_size(lambda s: s == RESIZED)
        check_filled(desk.shot("resized"), f"window resized to {size[0]}x{size[1]}", problems)

        desk.xdotool("key", "F11")
        size = desk.wait_size(lambda s: s == SCREEN)
        check_filled(desk.shot("fullscreen"), "full screen", problems)
        desk.xdotool("key", "F11")
        size = desk.wait_size(lambda s: s == RESIZED)
        windowed = desk.shot("windowed")
        check_filled(windowed, "back from full screen", problems)
        # Too small for the buttons: the window stops at the smallest size
        # they fit in, and back at the old size everything is where it was.
        desk.xdotool("windowsize", desk.wid, "50", "50")
        small = desk.wait_size(lambda s: s != RESIZED)
        if small[0] < SMALLEST[0] or small[1] < SMALLEST[1]:
            problems.append(f"the window was made {small[0]}x{small[1]}, below {SMALLEST[0]}x{SMALLEST[1]}")
        desk.xdotool("windowsize", desk.wid, str(RESIZED[0]), str(RESIZED[1]))
        desk.wait_size(lambda s: s == RESIZED)
        back = desk.shot("back")
        below_bar = 20 * RESIZED[0] * 3
        if back.pixels[below_bar:] != windowed.pixels[below_bar:]:
            problems.append("made small and back, the window's picture is not the one before")
        desk.xdotool("key", "h", "Left", "plus", "F1")
        desk.wait_frames(desk.frames() + 10, SETTLE_TIMEOUT)
        desk.quit()
        for name, path in folders.items():
            compare_trees(f"after a window session, {name} ({path})", before[name], tree(path), problems)

        # The next run knows nothing of the last one's size.
        again = desk.start()
        if again != first:
            problems.append(f"the second run opened at {again[0]}x{again[1]}, not at {first[0]}x{first[1]} "
                            "as the first did")
        check_filled(desk.shot("second"), "second run", problems)
        desk.quit()
        for name, path in folders.items():
            compare_trees(f"after a second window session, {name} ({path})", before[name], tree(path), problems)
        if problems:
            raise Failure("\n".join(problems) + f"\n(screenshots and logs kept in {work})")
        print("desktop test: first size, resize, full screen, the same size again, no files written")
        shutil.rmtree(work, ignore_errors=True)
    finally:
        desk.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import"):
        if not shutil.which(tool):
            print(f"{tool} is not installed: desktop test skipped")
            return SKIP
    try:
        run(sys.argv[1])
    except (Failure, subprocess.CalledProcessError, OSError, ValueError) as e:
        print(f"desktop test failed: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
