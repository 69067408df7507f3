#!/usr/bin/env python3
"""Drives the viewer in a real X server (Xvfb) as a desktop user would and
judges the window's picture: every start's "H for help" hint shows and
fades, at once when a key is pressed; the wheel comes closer and goes back; the arrow keys, plus and minus,
Page Up and Page Down change the view and their opposites restore it; Home
puts it back as it started; H shows the help and F1 hides it. All of it is
recorded with --record, and the recording replayed headless must end in the
same state as the window did. A second run drops folders on the window: one
that is no bundle gives a notice, which a click closes, and a bundle with a
missing map opens in the same window and names that file.

The X server cannot be made to perform a drag and drop from a script, so the
drops come through the program's test hook: with PELMIRA_TEST_DROP_FROM=FILE,
SIGUSR1 makes SDL's window receive the drop event a real drop of the path in
FILE would give; everything after that is the program's own path.

Usage: desk_test.py PROGRAM INTERFACE_FILE
Exits 77 (skipped) when Xvfb or xdotool is not installed.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interaction_test import Checks, Layout, Session  # noqa: E402
from window_test import Failure, need, start_xvfb  # noqa: E402

SKIP = 77
RESOURCES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "Resources")
HINT_SECONDS = 5.0   # how long the hint stays, fading over its last second
EXIT_TIMEOUT = 10.0
NOT_COMPARED = ("time", "framesDrawn")  # the window's clock is real, the replay's virtual


class Desk(Session):
    def wheel(self, x, y, notches):
        """Turns the wheel over (x, y): positive notches away from the user."""
        button = "4" if notches > 0 else "5"
        self.xdotool("mousemove", "--window", self.wid, str(x), str(y), "sleep", "0.1",
                     "click", "--repeat", str(abs(notches)), "--delay", "50", button)
        return self.settled()

    def title(self):
        return subprocess.run(["xdotool", "getwindowname", self.wid], env=self.env, capture_output=True, text=True,
                              check=True).stdout.strip()

    def state_line(self):
        """The state line the program printed as it ended."""
        with open(self.log.name, errors="replace") as f:
            lines = [line for line in f if line.startswith("{")]
        if len(lines) != 1:
            raise Failure(f"{len(lines)} state lines at the end, not 1; see {self.log.name}")
        return json.loads(lines[0])


def add_regions(layout):
    r = layout.regions
    # The hint sits in the middle above the buttons; notices at the top.
    r["hint"] = layout.points(layout.width / 2 - 50, layout.height - 90, layout.width / 2 + 50, layout.height - 55)
    r["notice"] = layout.points(8, 24, layout.width - 8, 80)


def recorded_session(program, layout, work, display, check):
    """A session recorded; answers the recording and the state the window ended in."""
    record = os.path.join(work, "session.txt")
    app = Desk(program, ["--record", record], layout, work, display, keep_hint=True)
    try:
        hinted = app.capture()
        time.sleep(HINT_SECONDS + 0.5)
        start = app.settled()
        check.changed("the start's hint, then without it", "hint", hinted, start, 0.05)

        cx, cy = layout.centre("glView")
        closer = app.wheel(cx - 60, cy - 80, 3)
        check.changed("three wheel notches away", "view", start, closer, 0.3)
        check.same("and three back", "view", start, app.wheel(cx - 60, cy - 80, -3))

        pairs = [("Left", "Right", "view", 0.3), ("Up", "Down", "view", 0.3), ("plus", "minus", "view", 0.3),
                 ("Prior", "Next", "view", 0.1), ("h", "F1", "view", 0.3)]
        for key, opposite, region, least in pairs:
            before = app.settled()
            check.changed(f"key {key}", region, before, app.key(key), least)
            check.same(f"key {key}, then {opposite}", region, before, app.key(opposite))

        # Lost: moved, turned round, tilted, in orbit mode; Home puts it all back.
        app.drag(cx, cy + 40, cx + 50, cy + 100)
        app.button("orbit")
        app.drag(cx, cy + 100, cx + 30, cy + 20)
        app.key("Prior")
        app.wheel(cx, cy, -2)
        lost = app.key("Left")
        check.changed("lost", "view", start, lost, 0.3)
        home = app.key("Home")
        check.same("Home", "view", start, home)
        check.same("Home", "orbit title", start, home)

        # Some more for the recording, so the replay has a pose of its own to
        # reach: the 3-D model and R, then a drag in fly mode after a double
        # click, the wheel off the middle and the arrows.
        app.button("view")
        app.key("r")
        app.button("orbit")
        app.double_click(cx, cy)
        app.drag(cx, cy, cx - 40, cy - 30)
        app.wheel(cx + 70, cy + 90, 2)
        app.key("Down")
        app.key("Left")
        status = app.quit()
        if status != 0:
            raise Failure(f"the recorded session ended with status {status}; see {app.log.name}")
        return record, app.state_line()
    finally:
        app.close()


def replay(program, record, work):
    out = subprocess.run([program, "--script", record], cwd=work, capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise Failure(f"replaying {record} failed (status {out.returncode}): {out.stderr.strip()}")
    states = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
    if len(states) != 1:
        raise Failure(f"the replay printed {len(states)} state lines, not 1:\n{out.stdout}")
    return states[0]


def drops(program, layout, work, display, check):
    drop_from = os.path.join(work, "drop.txt")
    app = Desk(program, [], layout, work, display, env={"PELMIRA_TEST_DROP_FROM": drop_from}, keep_hint=True)

    def drop(path):
        with open(drop_from, "w") as f:
            f.write(path + "\n")
        os.kill(app.proc.pid, signal.SIGUSR1)
        return app.settled()

    try:
        # The hint again, as at every start; a key starts its fade long before its time is up.
        hinted = app.capture()
        app.dismiss_hint()
        start = app.settled()
        check.changed("the second start's hint, then a key", "hint", hinted, start, 0.05)
        not_a_bundle = os.path.join(work, "just a folder")
        os.makedirs(not_a_bundle, exist_ok=True)
        noticed = drop(not_a_bundle)
        check.changed("a dropped folder that is no bundle: a notice", "notice", start, noticed, 0.3)
        closed = app.click(layout.width // 2, 40)
        check.same("a click on the notice closes it, and the place stayed", "view", start, closed)

        # A bundle whose street map is missing: it opens in the same window,
        # draws the plan without the map, and says so.
        other = os.path.join(work, "other place")
        os.makedirs(other, exist_ok=True)
        for name in os.listdir(RESOURCES):
            if name != "map2.png":
                os.symlink(os.path.join(RESOURCES, name), os.path.join(other, name))
        title = app.title()
        if not title.startswith("Pelmira - "):
            check.problems.append(f"the window's title is {title!r}, not the program's name and the place's")
        opened = drop(other + "/")
        check.changed("a dropped bundle without its street map", "view", start, opened, 0.3)
        check.changed("a dropped bundle without its street map: a notice", "notice", start, opened, 0.3)
        if app.title() != "Pelmira - other place":
            check.problems.append(f"after the drop of {other} the title is {app.title()!r}")
        # A file of a bundle dropped stands for its folder.
        back = drop(os.path.join(RESOURCES, "Info.json"))
        check.changed("the shipped bundle's Info.json dropped: its map again", "view", opened, back, 0.05)
        if app.title() != "Pelmira - Resources":
            check.problems.append(f"after the drop of {RESOURCES}/Info.json the title is {app.title()!r}")
        status = app.quit()
        if status != 0:
            check.problems.append(f"the drop session ended with status {status}")
        with open(app.log.name, errors="replace") as f:
            log = f.read()
        if f"Pelmira: not opened: {not_a_bundle}: not a resource bundle" not in log:
            check.problems.append(f"no line on standard error saying {not_a_bundle} was not opened:\n{log}")
        if f"Pelmira: {other}/map2.png: missing" not in log:
            check.problems.append(f"no line naming {other}/map2.png on standard error:\n{log}")
    finally:
        app.close()


def run(program, interface):
    for tool in ("import", "convert"):
        need(tool)
    layout = Layout(interface)
    add_regions(layout)
    work = tempfile.mkdtemp(prefix="pelmira-desk-")
    kept = f"(screenshots and logs kept in {work})"
    xvfb, display = start_xvfb(work)
    try:
        check = Checks(layout)
        recorded = os.path.join(work, "recorded")
        os.makedirs(recorded)
        record, window_state = recorded_session(program, layout, recorded, display, check)
        replayed = replay(program, record, recorded)
        for key in sorted(set(window_state) | set(replayed)):
            if key not in NOT_COMPARED and window_state.get(key) != replayed.get(key):
                check.problems.append(f"replay: {key} is {replayed.get(key)!r}, the window ended with "
                                      f"{window_state.get(key)!r}")
        print(f"  the window ended in {window_state}\n  the replay of {record} in {replayed}")
        dropping = os.path.join(work, "drops")
        os.makedirs(dropping)
        drops(program, layout, dropping, display, check)
        if check.problems:
            raise Failure("\n".join(check.problems))
        print("desk test: hint, wheel, keys, Home, help, record and replay, drops: all as expected")
        shutil.rmtree(work, ignore_errors=True)
    except subprocess.CalledProcessError as e:
        raise Failure(f"{e}: {e.stderr.decode(errors='replace').strip()}\n{kept}")
    except (Failure, OSError, subprocess.TimeoutExpired) as e:
        raise Failure(f"{e}\n{kept}")
    finally:
        xvfb.terminate()
        xvfb.wait()


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"{tool} is not installed: desk test skipped")
            return SKIP
    try:
        run(os.path.abspath(sys.argv[1]), sys.argv[2])
    except (Failure, OSError, subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        print(f"desk test failed: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
