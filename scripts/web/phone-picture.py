#!/usr/bin/env python3
"""A picture of a site's page as a phone shows it: headless Chromium with a
phone's viewport (390 x 844 CSS pixels at a device pixel ratio of 3, touch),
the site served from 127.0.0.1, taken once the page has shown its start
picture; written at half the device pixels to keep the file small.

Usage: phone-picture.py --site build/web --out docs/images/web-phone.png
"""
import argparse
import base64
import functools
import http.server
import os
import shutil
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "web"))
sys.dont_write_bytecode = True
import cdp  # noqa: E402

WIDTH, HEIGHT, RATIO = 390, 844, 3
SCALE = 0.5  # of the device pixels, in the file


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    chromium = shutil.which("chromium-headless-shell") or shutil.which("chromium")
    if chromium is None:
        sys.exit("no Chromium")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=args.site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        with cdp.Browser(chromium) as b:
            b.open("about:blank")
            b.call("Emulation.setDeviceMetricsOverride", width=WIDTH, height=HEIGHT, deviceScaleFactor=RATIO,
                   mobile=True)
            b.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
            b.call("Page.navigate", url=f"http://127.0.0.1:{server.server_address[1]}/index.html")
            b.wait_for("document.body && document.body.dataset.pelmiraFirstPicture", 120)
            # The canvas painted by the browser before it is taken.
            b.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))",
                       await_promise=True)
            shot = b.call("Page.captureScreenshot", format="png",
                          clip={"x": 0, "y": 0, "width": WIDTH, "height": HEIGHT, "scale": SCALE})
    finally:
        server.shutdown()
    data = base64.b64decode(shot["data"])
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out + ".part", "wb") as f:
        f.write(data)
    os.replace(args.out + ".part", args.out)
    print(f"{args.out}: {len(data)} bytes")


if __name__ == "__main__":
    main()
