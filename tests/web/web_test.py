#!/usr/bin/env python3
"""The web page against the native viewer: each held script of the picture
tests runs through index.html?script= in headless Chromium (the page served
from 127.0.0.1 by this test) and headless natively; the page's state lines
must equal the native ones byte for byte, and its picture must match the
native baseline: at least MIN_SHARE of the pixels within MAX_LEVELS per
channel. Prints that share for every case.

Usage: web_test.py --site build/web --program build/Pelmira --out DIR [CASE...]
Exit status 77 (skipped) when the page was not built or there is no Chromium.
"""
import argparse
import base64
import functools
import html
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PICTURES = os.path.join(SOURCE, "tests", "pictures")
sys.path.insert(0, PICTURES)
sys.dont_write_bytecode = True  # keep the source tree clean
import picturelib as pl  # noqa: E402

SKIP = 77
# A pixel matches when no channel is off by more than MAX_LEVELS; a picture
# matches when at least MIN_SHARE of its pixels do. WebGL's rasteriser and
# Mesa's differ on triangle edges and in the last bit of interpolated colours.
MAX_LEVELS = 4
MIN_SHARE = 0.98
BROWSERS = ("chromium-headless-shell", "chromium")
# Virtual time the page gets: loading, compiling and running the script.
BUDGET_MS = 60000
RUN_TIMEOUT = 180


class Failure(Exception):
    pass


class Handler(http.server.SimpleHTTPRequestHandler):
    """The site at /, the scripts of this run under /scripts/."""

    def __init__(self, *a, site, scripts, **kw):
        self.site, self.scripts = site, scripts
        super().__init__(*a, directory=site, **kw)

    def translate_path(self, path):
        path = path.split("?", 1)[0]
        if path.startswith("/scripts/"):
            return os.path.join(self.scripts, os.path.basename(path))
        return super().translate_path(path)

    def log_message(self, *a):
        pass


def serve(site, scripts):
    handler = functools.partial(Handler, site=site, scripts=scripts)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser():
    for name in BROWSERS:
        path = shutil.which(name)
        if path:
            return path
    return None


def load_page(chromium, url, profile):
    """The page's DOM once its run has ended."""
    cmd = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--enable-unsafe-swiftshader", "--disable-quic",
           "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
           f"--user-data-dir={profile}", f"--virtual-time-budget={BUDGET_MS}", "--dump-dom", url]
    try:
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure(f"{url}: the browser still runs after {RUN_TIMEOUT} s")
    if done.returncode != 0:
        raise Failure(f"{url}: the browser exited {done.returncode}:\n{done.stderr[-2000:]}")
    return done.stdout


def page_result(dom, url):
    """(exit status, stdout text, stderr text, [png bytes])."""
    m = re.search(r'<body[^>]*data-pelmira-exit="([^"]*)"', dom)
    if not m:
        raise Failure(f"{url}: the run did not end within {BUDGET_MS} ms of virtual time")

    def pre(name):
        p = re.search(rf'<pre id="{name}">(.*?)</pre>', dom, re.S)
        return html.unescape(p.group(1)) if p else ""

    found = re.findall(r'class="pelmira-snapshot"[^>]*src="data:image/png;base64,([^"]*)"', dom)
    pictures = [base64.b64decode(b) for b in found]
    return m.group(1), pre("pelmira-state"), pre("pelmira-log"), pictures


def share_within(a_path, b_path, levels):
    wa, ha, a = pl.read_png(a_path)
    wb, hb, b = pl.read_png(b_path)
    if (wa, ha) != (wb, hb):
        raise Failure(f"{b_path}: {wb}x{hb} pixels, not {wa}x{ha}")
    n = wa * ha
    same = 0
    for i in range(n):
        if all(abs(a[4 * i + c] - b[4 * i + c]) <= levels for c in range(3)):
            same += 1
    return same / n


def page_run(args, chromium, base_url, scripts, name, script, size):
    """Runs `script` (a held picture script, then one `state`) natively and on
    the page; checks the page's stdout against the native one; answers the
    paths of the page's and the native picture."""
    workdir = os.path.join(args.out, name)
    os.makedirs(workdir, exist_ok=True)
    with open(os.path.join(PICTURES, "scripts", script), encoding="utf-8") as f:
        text = f.read() + "\nstate\n"
    with open(os.path.join(scripts, name + ".txt"), "w", encoding="utf-8") as f:
        f.write(text)

    native_png = os.path.join(workdir, "native.png")
    out, _ = pl.run_ok(args.program, text, os.path.join(workdir, "script.txt"), size=size, snapshot=native_png)

    url = f"{base_url}/index.html?script=/scripts/{name}.txt&size={size[0]}x{size[1]}&snapshot=1"
    profile = tempfile.mkdtemp(prefix="chromium-", dir=args.out)
    try:
        dom = load_page(chromium, url, profile)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    status, web_out, web_err, pictures = page_result(dom, url)
    if status != "0":
        raise Failure(f"{name}: the page's run ended with {status}:\n{web_err}")
    if web_out != out:
        raise Failure(f"{name}: the page's stdout differs from the native run's:\n"
                      f"native: {out!r}\npage:   {web_out!r}")
    if len(pictures) != 1:
        raise Failure(f"{name}: {len(pictures)} pictures on the page, not 1")
    web_png = os.path.join(workdir, "web.png")
    with open(web_png, "wb") as f:
        f.write(pictures[0])
    return web_png, native_png


def baseline(name):
    return os.path.join(PICTURES, "baselines", name + ".png")


def run_case(args, chromium, base_url, scripts, case):
    """The page's picture matches the case's native baseline."""
    name = case["name"]
    web_png, native_png = page_run(args, chromium, base_url, scripts, name, case["script"],
                                   case.get("size", (320, 480)))
    expected = baseline(case.get("baseline", name))
    share = share_within(expected, web_png, MAX_LEVELS)
    native_share = share_within(expected, native_png, MAX_LEVELS)
    print(f"{name}: {share:.2%} of pixels within {MAX_LEVELS} levels of the baseline (native run: {native_share:.2%})")
    if share < MIN_SHARE:
        raise Failure(f"{name}: only {share:.2%} of the page's pixels within {MAX_LEVELS} levels of {expected} "
                      f"(at least {MIN_SHARE:.0%} wanted); page picture in {web_png}")


def run_differs(args, chromium, base_url, scripts, check):
    """The tolerance still tells apart what the picture tests tell apart."""
    name = "differs-" + check["name"]
    web_png, _ = page_run(args, chromium, base_url, scripts, name, check["script"], (320, 480))
    other = baseline(check["baseline"])
    share = share_within(other, web_png, MAX_LEVELS)
    print(f"{name}: {share:.2%} of pixels within {MAX_LEVELS} levels of {check['baseline']}, which it must not match")
    if share >= MIN_SHARE:
        raise Failure(f"{name}: the page's picture passes for {other} ({share:.2%} within {MAX_LEVELS} levels)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("cases", nargs="*")
    args = ap.parse_args()

    chromium = browser()
    if not os.path.exists(os.path.join(args.site, "pelmira.wasm")) or chromium is None:
        print("skipped: " + ("no Chromium" if chromium is None else f"no page in {args.site} (emcc missing?)"))
        return SKIP

    # The bundle is packed into the page, so cases without one of its files
    # are left to the native tests.
    with open(os.path.join(PICTURES, "cases.json"), encoding="utf-8") as f:
        doc = json.load(f)
    runs = [(run_case, c) for c in doc["cases"] if "without" not in c]
    runs += [(run_differs, d) for d in doc["differs"] if "script" in d and "without" not in d]
    if args.cases:
        runs = [(f, c) for f, c in runs if c["name"] in args.cases]
        if not runs:
            print(f"no such case: {' '.join(args.cases)}", file=sys.stderr)
            return 2
    os.makedirs(args.out, exist_ok=True)
    scripts = tempfile.mkdtemp(prefix="scripts-", dir=args.out)
    server = serve(os.path.abspath(args.site), scripts)
    base_url = f"http://127.0.0.1:{server.server_address[1]}"
    failures = []
    try:
        for run, case in runs:
            try:
                run(args, chromium, base_url, scripts, case)
            except (Failure, pl.Failure) as e:
                failures.append(str(e))
                print(f"FAIL {e}", file=sys.stderr)
    finally:
        server.shutdown()
    print(f"{len(runs) - len(failures)} of {len(runs)} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
