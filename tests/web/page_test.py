#!/usr/bin/env python3
"""The interactive page (index.html without a script: the web back-end) in
headless Chromium, driven by real input events through the DevTools
protocol on a touch screen of 320 x 480 points: a one-finger drag, a double
tap, the mouse, the wheel, a key, a resize and a hidden page; two fingers
that pinch and twist must reach the program as those gestures. After each case
the page's state line (its test hook) must equal the native headless run of
the same input as a script, except for the clock and the count of frames.
Also: the canvas fills the window, drawn one pixel per point, and the page
neither scrolls nor leaves the gestures to the browser.

Usage: page_test.py --site build/web --program build/Pelmira --out DIR [CASE...]
Exit status 77 (skipped) when the page was not built or there is no Chromium.
"""
import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "pictures"))
sys.dont_write_bytecode = True  # keep the source tree clean
import picturelib as pl  # noqa: E402

sys.path.insert(0, HERE)
import cdp  # noqa: E402
from web_test import SKIP, Failure, find_browser, serve  # noqa: E402

SIZE = (320, 480)
RATIO = 2  # device pixels per CSS pixel: the picture stays one pixel per point
# Fields of the state line that follow the real clock in the page.
CLOCKED = ("time", "framesDrawn")
START_TIMEOUT = 120


def touch(kind, *points):
    return ("touch", kind, [{"x": x, "y": y, "id": i} for i, (x, y) in enumerate(points)])


def drag_by_touch(points):
    return ([touch("touchStart", points[0])] + [touch("touchMove", p) for p in points[1:]] +
            [touch("touchEnd")])


def drag_by_mouse(points):
    (x, y) = points[0]
    return ([("mouse", "mousePressed", x, y)] + [("mouse", "mouseMoved", px, py) for px, py in points[1:]] +
            [("mouse", "mouseReleased", *points[-1])])


def script_drag(points):
    return ([f"down {points[0][0]} {points[0][1]}"] + [f"move {x} {y}" for x, y in points[1:]] +
            [f"up {points[-1][0]} {points[-1][1]}"])


DRAG = [(160, 300), (160, 300), (165, 280), (170, 240), (180, 200)]
# Each case: the page's input, the same as script lines for the native
# viewer, and what else must hold of the page's state line.
CASES = [
    {"name": "finger-drag", "input": drag_by_touch(DRAG), "script": script_drag(DRAG), "moved": True},
    {"name": "double-tap", "input": [("together", [touch("touchStart", (160, 300)), touch("touchEnd")] * 2)],
     "script": ["down 160 300", "up 160 300", "down 160 300 2", "up 160 300"], "label": "Fly"},
    {"name": "single-taps-apart", "input": [touch("touchStart", (160, 300)), touch("touchEnd"),
                                            touch("touchStart", (250, 100)), touch("touchEnd")],
     "script": ["down 160 300", "up 160 300", "down 250 100", "up 250 100"], "label": "Walk"},
    {"name": "mouse-drag", "input": drag_by_mouse(DRAG), "script": script_drag(DRAG), "moved": True},
    # The page takes 100 CSS pixels of a wheel for a step, as a notch gives.
    {"name": "wheel", "input": [("wheel", 160, 240, -100)], "script": ["wheel 1 160 240"], "moved": True},
    {"name": "wheel-back", "input": [("wheel", 160, 240, 250)], "script": ["wheel -2.5 160 240"], "moved": True},
    {"name": "key", "input": [("key", "m", "KeyM")], "script": ["key m"]},
    {"name": "arrow-key", "input": [("key", "ArrowLeft", "ArrowLeft")], "script": ["key left"], "moved": True},
    {"name": "resize", "input": [("metrics", 400, 600)], "script": ["resize 400 600"], "canvas": (400, 600)},
    # Two fingers: the first one's touch is cancelled, and their moves become
    # pinches and twists at the point between them (the recogniser's own
    # tests hold its rules; here: the page's fingers reach it).
    {"name": "pinch", "input": [touch("touchStart", (100, 240)), touch("touchStart", (100, 240), (220, 240)),
                                touch("touchMove", (100, 240), (280, 240)), touch("touchEnd")],
     "gestures": [["pinch", 1.5, 190, 240]]},
    {"name": "twist", "input": [touch("touchStart", (100, 240)), touch("touchStart", (100, 240), (220, 240)),
                                touch("touchMove", (100, 240), (204, 300)), touch("touchEnd")],
     "gestures": [["twist", 29.9816, 152, 270]]},
    {"name": "hidden", "input": [("hide",)], "script": ["resign"], "active": 0},
    {"name": "hidden-then-shown", "input": [("hide",), ("show",)], "script": ["resign", "activate"], "active": 1},
]


def next_frames(browser, n=2):
    """Waits until the page has run `n` more animation frames: input sent
    before is taken by then."""
    browser.evaluate("new Promise((done) => { let n = %d; const f = () => --n > 0 ? requestAnimationFrame(f) : "
                     "done(1); requestAnimationFrame(f); })" % n, await_promise=True)


def set_hidden(browser, hidden):
    """Hides or shows the page as minimising its window does."""
    window = browser.call("Browser.getWindowForTarget", session=False, targetId=browser.target)["windowId"]
    browser.call("Browser.setWindowBounds", session=False, windowId=window,
                 bounds={"windowState": "minimized" if hidden else "normal"})
    want = "true" if hidden else "false"
    try:
        browser.wait_for(f"document.hidden === {want} || null", 10)
    except cdp.ProtocolError:
        raise Failure("the browser did not " + ("hide" if hidden else "show") + " the page")


def send(browser, step):
    kind = step[0]
    if kind == "together":
        browser.call_all([("Input.dispatchTouchEvent", {"type": t[1], "touchPoints": t[2]}) for t in step[1]])
    elif kind == "touch":
        browser.call("Input.dispatchTouchEvent", type=step[1], touchPoints=step[2])
    elif kind == "mouse":
        browser.call("Input.dispatchMouseEvent", type=step[1], x=step[2], y=step[3], button="left",
                     buttons=0 if step[1] == "mouseReleased" else 1, clickCount=1)
    elif kind == "wheel":
        # The protocol's deltas are in device pixels.
        browser.call("Input.dispatchMouseEvent", type="mouseWheel", x=step[1], y=step[2], deltaX=0,
                     deltaY=step[3] * RATIO)
    elif kind == "key":
        for t in ("keyDown", "keyUp"):
            browser.call("Input.dispatchKeyEvent", type=t, key=step[1], code=step[2],
                         text=step[1] if t == "keyDown" and len(step[1]) == 1 else "")
    elif kind == "metrics":
        browser.set_metrics(step[1], step[2], RATIO)
    elif kind in ("hide", "show"):
        set_hidden(browser, kind == "hide")
    # Moves wait for a frame, so that none is folded into the next; a hidden
    # page has no frames.
    if kind in ("metrics", "show", "wheel") or (len(step) > 1 and step[1] in ("touchStart", "touchMove", "mouseMoved")):
        next_frames(browser)


def page_state(browser):
    line = browser.evaluate("Module.pelmiraState()")
    if not line:
        raise Failure("the page's state hook answered nothing")
    return line


def unclocked(line):
    state = json.loads(line)
    return {k: v for k, v in state.items() if k not in CLOCKED}


def native_states(args, case):
    """The state line before and after the case's script, natively."""
    text = "\n".join(["state"] + case["script"] + ["state"]) + "\n"
    path = os.path.join(args.out, case["name"] + ".txt")
    out, _ = pl.run_ok(args.program, text, path, size=SIZE)
    lines = [line for line in out.splitlines() if line.startswith("{")]
    if len(lines) != 2:
        raise Failure(f"{case['name']}: {len(lines)} state lines natively, not 2")
    return lines


def start_page(browser, url):
    browser.open(url, metrics=(*SIZE, RATIO))
    try:
        browser.wait_for("document.body && document.body.dataset.pelmiraFirstPicture", START_TIMEOUT)
    except cdp.ProtocolError:
        log = browser.evaluate("document.getElementById('pelmira-log').textContent")
        raise Failure(f"no picture on the page within {START_TIMEOUT} s:\n{log}")
    next_frames(browser)


def check_layout(browser, width, height):
    """The canvas fills the window at one pixel per point; nothing scrolls."""
    got = browser.evaluate(
        "(() => { const v = document.getElementById('pelmira-view'), r = v.getBoundingClientRect(), "
        "s = getComputedStyle(v); return [r.left, r.top, r.width, r.height, v.width, v.height, innerWidth, "
        "innerHeight, document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight, "
        "s.touchAction, s.imageRendering, s.visibility, s.display]; })()")
    want = [0, 0, width, height, width, height, width, height, width, height, "none", "pixelated", "visible", "block"]
    if got != want:
        raise Failure(f"the page's layout at {width}x{height}: {got}, not {want}")


def check_gestures(browser, case):
    got = browser.evaluate("Module.pelmiraGestures()")
    want = case["gestures"]
    alike = len(got) == len(want) and all(
        g[0] == w[0] and all(abs(a - b) <= 1e-3 for a, b in zip(g[1:], w[1:])) for g, w in zip(got, want))
    if not alike:
        raise Failure(f"{case['name']}: the page handed over the gestures {got}, not {want}")
    print(f"{case['name']}: {got}")


def run_case(args, browser, url, case):
    name = case["name"]
    if "gestures" in case:
        start_page(browser, url)
        try:
            for step in case["input"]:
                send(browser, step)
            next_frames(browser)
            check_gestures(browser, case)
        finally:
            browser.close_page()
        return
    before, after = native_states(args, case)
    start_page(browser, url)
    try:
        check_layout(browser, *SIZE)
        if unclocked(page_state(browser)) != unclocked(before):
            raise Failure(f"{name}: the page starts as\n  {page_state(browser)}\nnatively\n  {before}")
        for step in case["input"]:
            send(browser, step)
        if case["input"][-1][0] != "hide":
            next_frames(browser)
        page = unclocked(page_state(browser))
        native = unclocked(after)
        if page != native:
            raise Failure(f"{name}: after the input the page's state is\n  {json.dumps(page)}\nnatively\n  "
                          f"{json.dumps(native)}")
        # The input did what it is for, not nothing (the native run agrees).
        pose = ("theta", "phi", "xpos", "ypos", "zpos")
        if case.get("moved") and all(page[k] == unclocked(before)[k] for k in pose):
            raise Failure(f"{name}: the pose did not change")
        if "label" in case and page.get("label") != case["label"]:
            raise Failure(f"{name}: the label is {page.get('label')!r}, not {case['label']!r}")
        if "active" in case and page.get("active") != case["active"]:
            raise Failure(f"{name}: active is {page.get('active')}, not {case['active']}")
        if "canvas" in case:
            check_layout(browser, *case["canvas"])
        print(f"{name}: the page's state as native")
    finally:
        browser.close_page()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("cases", nargs="*")
    args = ap.parse_args()
    args.program = os.path.abspath(args.program)
    chromium = find_browser()
    if not os.path.exists(os.path.join(args.site, "pelmira.wasm")) or chromium is None:
        print("skipped: " + ("no Chromium" if chromium is None else f"no page in {args.site} (emcc missing?)"))
        return SKIP
    cases = [c for c in CASES if not args.cases or c["name"] in args.cases]
    if not cases:
        print(f"no such case: {' '.join(args.cases)}", file=sys.stderr)
        return 2
    os.makedirs(args.out, exist_ok=True)
    server = serve(os.path.abspath(args.site), args.out)
    url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
    failures = []
    try:
        with cdp.Browser(chromium) as browser:
            for case in cases:
                try:
                    run_case(args, browser, url, case)
                except (Failure, pl.Failure, cdp.ProtocolError) as e:
                    failures.append(str(e))
                    print(f"FAIL {e}", file=sys.stderr)
    finally:
        server.shutdown()
    print(f"{len(cases) - len(failures)} of {len(cases)} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
