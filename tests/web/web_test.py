#!/usr/bin/env python3
"""The web page against the native viewer: each held script of the picture
tests runs through index.html?script= in headless Chromium (the page served
from 127.0.0.1 by this test) and headless natively; the page's state lines
must equal the native ones byte for byte, and its picture must match the
native baseline: at least MIN_SHARE of the pixels within MAX_LEVELS per
channel. Prints that share for every case.

The scripts of the end-to-end scenarios that run on the packed bundle at the
default size run on the page too: the same output, and each of their
pictures alike on the page and natively.

Usage: web_test.py --site build/web --program build/Pelmira --compare build/compare_png --out DIR [CASE...]
Exit status 77 (skipped) when the page was not built or there is no Chromium.
"""
import argparse
import base64
import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PICTURES = os.path.join(SOURCE, "tests", "pictures")
sys.path.insert(0, PICTURES)
sys.dont_write_bytecode = True  # keep the source tree clean
import picturelib as pl  # noqa: E402

sys.path.insert(0, HERE)
import cdp  # noqa: E402

E2E = os.path.join(SOURCE, "tests", "e2e")
# The end-to-end scenarios whose scripts run at the default size on the
# packed bundle as they are.
E2E_SCENARIOS = ("tour", "double-tap", "up-button", "lifecycle", "desk-keys")
SKIP = 77
# A pixel matches when no channel is off by more than MAX_LEVELS; a picture
# matches when at least MIN_SHARE of its pixels do. WebGL's rasteriser and
# Mesa's differ on triangle edges and in the last bit of interpolated colours.
MAX_LEVELS = 4
MIN_SHARE = 0.98
BROWSERS = ("chromium-headless-shell", "chromium")
# Real time a page gets: loading, compiling and running the script.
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


def find_browser():
    for name in BROWSERS:
        path = shutil.which(name)
        if path:
            return path
    return None


def load_page(browser, url):
    """The page's run: (exit status, stdout text, stderr text, [png bytes])."""
    browser.open(url)
    try:
        status = browser.wait_for("document.body && document.body.dataset.pelmiraExit", RUN_TIMEOUT)
    except cdp.ProtocolError:
        raise Failure(f"{url}: the run did not end within {RUN_TIMEOUT} s")
    out = browser.evaluate("document.getElementById('pelmira-state').textContent")
    err = browser.evaluate("document.getElementById('pelmira-log').textContent")
    sources = browser.evaluate("Array.from(document.querySelectorAll('img.pelmira-snapshot'), i => i.src)")
    browser.close_page()
    prefix = "data:image/png;base64,"
    return status, out, err, [base64.b64decode(s[len(prefix):]) for s in sources if s.startswith(prefix)]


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


def page_run(args, browser, base_url, scripts, name, script, size):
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
    return page_picture(browser, url, name, out, workdir), native_png


def page_picture(browser, url, name, out, workdir):
    """The page at `url` runs to a good end with `out` (the native run's) as
    its stdout and takes one picture; answers its path, workdir/web.png."""
    status, web_out, web_err, pictures = load_page(browser, url)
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
    return web_png


def baseline(name):
    return os.path.join(PICTURES, "baselines", name + ".png")


def run_case(args, browser, base_url, scripts, case):
    """The page's picture matches the case's native baseline."""
    name = case["name"]
    web_png, native_png = page_run(args, browser, base_url, scripts, name, case["script"],
                                   case.get("size", (320, 480)))
    expected = baseline(case.get("baseline", name))
    share = share_within(expected, web_png, MAX_LEVELS)
    native_share = share_within(expected, native_png, MAX_LEVELS)
    print(f"{name}: {share:.2%} of pixels within {MAX_LEVELS} levels of the baseline (native run: {native_share:.2%})")
    if share < MIN_SHARE:
        raise Failure(f"{name}: only {share:.2%} of the page's pixels within {MAX_LEVELS} levels of {expected} "
                      f"(at least {MIN_SHARE:.0%} wanted); page picture in {web_png}")


def run_differs(args, browser, base_url, scripts, check):
    """The tolerance still tells apart what the picture tests tell apart."""
    name = "differs-" + check["name"]
    web_png, _ = page_run(args, browser, base_url, scripts, name, check["script"], (320, 480))
    other = baseline(check["baseline"])
    share = share_within(other, web_png, MAX_LEVELS)
    print(f"{name}: {share:.2%} of pixels within {MAX_LEVELS} levels of {check['baseline']}, which it must not match")
    if share >= MIN_SHARE:
        raise Failure(f"{name}: the page's picture passes for {other} ({share:.2%} within {MAX_LEVELS} levels)")


def e2e_script(args, scenario):
    """The script the end-to-end test writes for `scenario` (it runs it
    natively too; whether that passes is the end-to-end test's business)."""
    out = os.path.join(args.out, "e2e")
    subprocess.run([sys.executable, os.path.join(E2E, "e2e_test.py"), "--program", args.program, "--compare",
                    args.compare, "--out", out, scenario], capture_output=True, timeout=600)
    path = os.path.join(out, scenario, "script.txt")
    if not os.path.exists(path):
        raise Failure(f"{scenario}: the end-to-end test wrote no script")
    with open(path, encoding="utf-8") as f:
        return f.read()


def run_e2e(args, browser, base_url, scripts, check):
    """An end-to-end scenario's script: the same output, and each picture it
    takes alike on the page and natively."""
    name = "e2e-" + check["name"]
    # Pictures go into the run's own folder, on the page and here alike.
    text = re.sub(r"^snapshot .*?([^/]+)$", r"snapshot \1", e2e_script(args, check["name"]), flags=re.M)
    names = re.findall(r"^snapshot (.+)$", text, flags=re.M)
    workdir = os.path.join(args.out, name)
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    with open(os.path.join(scripts, name + ".txt"), "w", encoding="utf-8") as f:
        f.write(text)
    shutil.copyfile(os.path.join(scripts, name + ".txt"), os.path.join(workdir, "script.txt"))
    done = subprocess.run([args.program, "--headless", "--script", "script.txt"], cwd=workdir, capture_output=True,
                          text=True, timeout=RUN_TIMEOUT)
    if done.returncode != 0:
        raise Failure(f"{name}: the native run exited {done.returncode}:\n{done.stderr}")
    status, web_out, web_err, pictures = load_page(browser, f"{base_url}/index.html?script=/scripts/{name}.txt")
    if status != "0":
        raise Failure(f"{name}: the page's run ended with {status}:\n{web_err}")
    if web_out != done.stdout:
        raise Failure(f"{name}: the page's stdout differs from the native run's:\n"
                      f"native: {done.stdout!r}\npage:   {web_out!r}")
    if len(pictures) != len(names):
        raise Failure(f"{name}: {len(pictures)} pictures on the page for {len(names)} snapshots")
    for picture, png in zip(names, pictures):
        web_png = os.path.join(workdir, "web-" + picture)
        with open(web_png, "wb") as f:
            f.write(png)
        share = share_within(os.path.join(workdir, picture), web_png, MAX_LEVELS)
        print(f"{name} {picture}: {share:.2%} of pixels within {MAX_LEVELS} levels of the native picture")
        if share < MIN_SHARE:
            raise Failure(f"{name}: only {share:.2%} of {web_png}'s pixels within {MAX_LEVELS} levels of the native "
                          f"{picture} (at least {MIN_SHARE:.0%} wanted)")
    print(f"{name}: {len(names)} pictures, {web_out.count(chr(10))} lines of output as native")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--compare", required=True, help="compare_png, for the end-to-end test's native runs")
    ap.add_argument("--out", required=True)
    ap.add_argument("cases", nargs="*")
    args = ap.parse_args()
    args.program, args.compare = os.path.abspath(args.program), os.path.abspath(args.compare)

    chromium = find_browser()
    if not os.path.exists(os.path.join(args.site, "pelmira.wasm")) or chromium is None:
        print("skipped: " + ("no Chromium" if chromium is None else f"no page in {args.site} (emcc missing?)"))
        return SKIP

    # The bundle is packed into the page, so cases without one of its files
    # are left to the native tests.
    with open(os.path.join(PICTURES, "cases.json"), encoding="utf-8") as f:
        doc = json.load(f)
    runs = [(run_case, c) for c in doc["cases"] if "without" not in c]
    runs += [(run_differs, d) for d in doc["differs"] if "script" in d and "without" not in d]
    runs += [(run_e2e, {"name": n}) for n in E2E_SCENARIOS]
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
        with cdp.Browser(chromium) as browser:
            for run, case in runs:
                try:
                    run(args, browser, base_url, scripts, case)
                except (Failure, pl.Failure) as e:
                    failures.append(str(e))
                    print(f"FAIL {e}", file=sys.stderr)
    finally:
        server.shutdown()
    print(f"{len(runs) - len(failures)} of {len(runs)} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
