#!/usr/bin/env python3
"""What the interactive page draws at rest, beside what it draws while the
mouse drags, in headless Chromium: over about the same number of the
program's frames, the WebGL draw calls and read-backs the program makes and
the pictures put on the page's canvas. At rest (after the start hint has
faded) all three should be 0; dragging, about one each a frame.

Usage: rest.py --site build/web [--frames N]
"""
import argparse
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "web"))
sys.dont_write_bytecode = True
import cdp  # noqa: E402
from web_test import serve  # noqa: E402

# Counts the calls on every WebGL and 2-D context of the page, from its start.
COUNTERS = """
window.pelmiraCalls = {draws: 0, readPixels: 0, putImageData: 0};
for (const [proto, names] of [[WebGLRenderingContext.prototype, {drawElements: "draws", drawArrays: "draws",
                                                               readPixels: "readPixels"}],
                              [CanvasRenderingContext2D.prototype, {putImageData: "putImageData"}]]) {
  for (const [name, counter] of Object.entries(names)) {
    const real = proto[name];
    proto[name] = function () { window.pelmiraCalls[counter]++; return real.apply(this, arguments); };
  }
}
"""

COUNTS = "Object.assign({frames: Module.pelmiraFramesRun()}, window.pelmiraCalls)"
NEXT_FRAME = "new Promise((done) => requestAnimationFrame(() => done(1)))"


def counted(b, frames, each_frame=lambda i: None):
    """The calls made over `frames` of the program's frames."""
    before = b.evaluate(COUNTS)
    i = 0
    while b.evaluate(COUNTS)["frames"] - before["frames"] < frames:
        each_frame(i)
        b.evaluate(NEXT_FRAME, await_promise=True)
        i += 1
    after = b.evaluate(COUNTS)
    return {k: after[k] - before[k] for k in after}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True)
    ap.add_argument("--frames", type=int, default=180)
    ap.add_argument("--settle", type=float, default=8, help="seconds for the start hint to fade")
    args = ap.parse_args()
    chromium = shutil.which("chromium-headless-shell") or shutil.which("chromium")
    if chromium is None:
        sys.exit("no Chromium")
    server = serve(os.path.abspath(args.site), args.site)
    url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
    try:
        with cdp.Browser(chromium) as b:
            target = b.call("Target.createTarget", session=False, url="about:blank")["targetId"]
            b.session = b.call("Target.attachToTarget", session=False, targetId=target, flatten=True)["sessionId"]
            b.call("Page.enable")
            b.call("Page.addScriptToEvaluateOnNewDocument", source=COUNTERS)
            b.set_metrics(320, 480, 1)
            b.call("Page.navigate", url=url)
            b.wait_for("document.body && document.body.dataset.pelmiraFirstPicture", 120)
            time.sleep(args.settle)
            rest = counted(b, args.frames)
            # The mouse held down and moved a point each time: each frame differs.
            b.call("Input.dispatchMouseEvent", type="mousePressed", x=160, y=300, button="left", buttons=1,
                   clickCount=1)
            moving = counted(b, args.frames, lambda i: b.call("Input.dispatchMouseEvent", type="mouseMoved", x=160,
                                                              y=299 - i, button="left", buttons=1))
    finally:
        server.shutdown()
    for name, counts in (("moving", moving), ("at rest", rest)):
        print(f"{name + ':':9} over {counts['frames']} frames: {counts['draws']} WebGL draw calls, "
              f"{counts['readPixels']} read-backs, {counts['putImageData']} pictures put on the canvas")


if __name__ == "__main__":
    main()
