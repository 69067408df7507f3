#!/usr/bin/env python3
"""pelmira-web against the native viewer.

Refusals first, with a page of the right shape made here (they happen before
any of it is read): each bad bundle, bad target or bad option gives its exit
status and one line on standard error, and leaves the folder around the
target as it was.

Then the real page (build/web-page) in headless Chromium: the shipped bundle
and a copy whose street map is a checkerboard, each packed into a site served
from 127.0.0.1, run a held script through ?script=; their state lines equal
the native run's byte for byte and their pictures the native run's on the
same bundle within the web tests' tolerance (and the checkerboard's must not
pass for the shipped bundle's). The checkerboard bundle written with
--single-file, opened from disk, shows its start picture.

Usage: site_test.py --tool build/pelmira-web --page build/web-page --program build/Pelmira --out DIR
Exit status 77 (skipped) for the browser part when the page was not built or
there is no Chromium; the refusals have run by then.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import cdp  # noqa: E402
import web_test as wt  # noqa: E402
from web_test import Failure, pl  # noqa: E402

RESOURCES = os.path.join(wt.SOURCE, "Resources")
SCRIPT = "orbit-t30-p45.txt"  # a held script that turns the view: the model, the map and the light
SQUARE = 128  # pixels a side of the checkerboard's squares
SKIP = 77


def run_tool(args, *argv, cwd=None):
    done = subprocess.run([args.tool, *argv], capture_output=True, text=True, timeout=120, cwd=cwd)
    return done.returncode, done.stdout, done.stderr


def listing(folder):
    """Every path under `folder` (hidden ones too) with its size."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = None if os.path.isdir(path) else os.path.getsize(path)
    return found


def fake_page(folder):
    """The page's files in their shape, for runs that are refused before
    reading them."""
    os.makedirs(folder)
    for name in ("pelmira.js", "pelmira.wasm", "bundle.js"):
        with open(os.path.join(folder, name), "w") as f:
            f.write("// " + name + "\n")
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write('<!doctype html>\n<html><head>\n</head><body><script src="bundle.js"></script></body></html>\n')
    return folder


def checker_bundle(folder):
    """A copy of the shipped bundle whose street map is a magenta and yellow
    checkerboard of the same size."""
    shutil.copytree(RESOURCES, folder)
    path = os.path.join(folder, "map2.png")
    width, height = pl.png_size(path)
    a, b = bytes((200, 40, 160, 255)) * SQUARE, bytes((240, 220, 40, 255)) * SQUARE
    rows = [(a + b) * (width // (2 * SQUARE)), (b + a) * (width // (2 * SQUARE))]
    pl.write_png(path, width, height, b"".join(rows[(y // SQUARE) % 2] for y in range(height)))
    return folder


def refusals(args, work):
    """Each refusal: its status, one line naming the problem, nothing written."""
    page = fake_page(os.path.join(work, "page"))
    foreign = os.path.join(work, "foreign")
    os.makedirs(foreign)
    with open(os.path.join(foreign, "notes.txt"), "w") as f:
        f.write("mine\n")
    with open(os.path.join(work, "file.txt"), "w") as f:
        f.write("mine\n")
    not_bundle = os.path.join(work, "not-bundle")
    os.makedirs(not_bundle)
    shutil.copy(os.path.join(RESOURCES, "map2.png"), not_bundle)
    no_map = pl.bundle_without(RESOURCES, os.path.join(work, "no-map"), "map2.png")
    bad_model = pl.bundle_without(RESOURCES, os.path.join(work, "bad-model"), "map1.txt")
    with open(os.path.join(bad_model, "map1.txt"), "w") as f:
        f.write("not a model\n")
    site = os.path.join(work, "site")
    # (what, arguments, exit status, what the line says)
    rows = [
        ("missing bundle", ["nowhere", "-o", site], 1, "nowhere: no such folder"),
        ("not a bundle", [not_bundle, "-o", site], 1, "not a resource bundle"),
        ("map image missing", [no_map, "-o", site], 1, "map2.png: missing"),
        ("model file broken", [bad_model, "-o", site], 1, "map1.txt: "),
        ("-o is a file", [RESOURCES, "-o", os.path.join(work, "file.txt")], 1, "is a file"),
        ("-o not ours", [RESOURCES, "-o", foreign], 1, "was not written by pelmira-web"),
        ("--single-file onto a file not ours", [RESOURCES, "-o", os.path.join(work, "file.txt"), "--single-file"], 1,
         "was not written by pelmira-web"),
        ("--single-file onto a folder", [RESOURCES, "-o", foreign, "--single-file"], 1, "is a folder"),
        ("unwritable", [RESOURCES, "-o", "/proc/pelmira-site"], 1, "cannot write there"),
        ("no page", [RESOURCES, "-o", site, "--page", foreign], 1, "index.html: missing"),
        ("unknown option", [RESOURCES, "-o", site, "--zip"], 2, "unknown option --zip"),
        ("no -o", [RESOURCES], 2, "give where the site goes"),
        ("-o without a value", [RESOURCES, "-o"], 2, "-o needs a value"),
        ("two bundles", [RESOURCES, RESOURCES, "-o", site], 2, "unexpected argument"),
    ]
    failures = []
    for what, argv, status, says in rows:
        if "--page" not in argv:
            argv = ["--page", page] + argv
        before = listing(work)
        code, out, err = run_tool(args, *argv, cwd=work)
        after = listing(work)
        problems = []
        if code != status:
            problems.append(f"exit status {code}, not {status}")
        if says not in err or err.count("\n") != 1 or out:
            problems.append(f"said {err!r} (and {out!r}), not one line with {says!r}")
        if after != before:
            changed = sorted(set(after.items()) ^ set(before.items()))
            problems.append(f"changed the folder: {changed}")
        if problems:
            failures.append(f"{what}: " + "; ".join(problems))
        print(f"{what}: exit {code}: {err.strip()}")
    return failures


def rewrites(args, work):
    """An earlier output is replaced in place, of either form; nothing else
    is left beside it."""
    page = fake_page(os.path.join(work, "page-rewrites"))
    failures = []
    for form, target in (([], "site"), (["--single-file"], "site.html")):
        folder = os.path.join(work, "rewrites-" + (form[0][2:] if form else "folder"))
        os.makedirs(folder)
        for bundle in (RESOURCES, checker_bundle(os.path.join(work, "bundle-" + target))):
            code, _, err = run_tool(args, bundle, "-o", os.path.join(folder, target), *form, "--page", page)
            if code != 0:
                failures.append(f"{' '.join(form) or 'folder'} written onto {bundle}'s earlier: exit {code}: {err}")
        left = sorted(os.listdir(folder))
        if left != [target]:
            failures.append(f"{' '.join(form) or 'folder'}: {folder} holds {left}, not only {target}")
    return failures


def page_case(args, browser, name, bundle, url, script):
    """The page at `url` (the site of `bundle`) against the native viewer on
    `bundle`: the same output, the picture alike. Answers the page's picture."""
    workdir = os.path.join(args.out, name)
    os.makedirs(workdir, exist_ok=True)
    native_png = os.path.join(workdir, "native.png")
    cmd = [args.program, "--headless", "--bundle", bundle, "--snapshot", native_png]
    if script:
        cmd += ["--script", script]
    native = subprocess.run(cmd, capture_output=True, text=True, timeout=pl.RUN_TIMEOUT)
    if native.returncode != 0:
        raise Failure(f"{name}: the native run exited {native.returncode}:\n{native.stderr}")
    web_png = wt.page_picture(browser, url, name, native.stdout, workdir)
    share = wt.share_within(native_png, web_png, wt.MAX_LEVELS)
    print(f"{name}: {share:.2%} of pixels within {wt.MAX_LEVELS} levels of the native picture; "
          f"{native.stdout.count(chr(10))} lines of output as native")
    if share < wt.MIN_SHARE:
        raise Failure(f"{name}: only {share:.2%} of {web_png}'s pixels within {wt.MAX_LEVELS} levels of {native_png}")
    return web_png


def in_browser(args, work, chromium):
    checker = checker_bundle(os.path.join(work, "checker"))
    sites = os.path.join(work, "sites")
    os.makedirs(sites)
    for bundle, target, form in ((RESOURCES, "shipped", []), (checker, "checker", []),
                                 (checker, "checker.html", ["--single-file"])):
        code, _, err = run_tool(args, bundle, "-o", os.path.join(sites, target), *form, "--page", args.page)
        if code != 0:
            raise Failure(f"pelmira-web {bundle} -o {target} {' '.join(form)}: exit {code}: {err}")
    scripts = tempfile.mkdtemp(prefix="scripts-", dir=work)
    script = os.path.join(scripts, "script.txt")
    with open(os.path.join(wt.PICTURES, "scripts", SCRIPT), encoding="utf-8") as f:
        text = f.read() + "\nstate\n"
    with open(script, "w", encoding="utf-8") as f:
        f.write(text)
    server = wt.serve(sites, scripts)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    query = "index.html?script=/scripts/script.txt&snapshot=1"
    failures = []
    # The shipped bundle's start picture, which the single file's must not be.
    shipped_start = os.path.join(args.out, "shipped-start.png")
    subprocess.run([args.program, "--headless", "--snapshot", shipped_start], check=True, capture_output=True,
                   timeout=pl.RUN_TIMEOUT)
    shipped_script = os.path.join(args.out, "shipped", "native.png")
    # (name, bundle, page, script, the shipped bundle's picture it must not pass for)
    cases = [
        ("shipped", RESOURCES, f"{base}/shipped/{query}", script, None),
        ("checker", checker, f"{base}/checker/{query}", script, shipped_script),
        ("checker-single-file", checker, "file://" + os.path.join(sites, "checker.html") + "?snapshot=1", None, shipped_start),
    ]
    try:
        with cdp.Browser(chromium) as browser:
            for name, bundle, url, run_script, not_like in cases:
                try:
                    web_png = page_case(args, browser, name, bundle, url, run_script)
                    check_webgl(browser, name, url, 2)
                    if not_like:
                        share = wt.share_within(not_like, web_png, wt.MAX_LEVELS)
                        print(f"{name}: {share:.2%} of pixels within {wt.MAX_LEVELS} levels of the shipped bundle's")
                        if share >= wt.MIN_SHARE:
                            raise Failure(f"{name}: the page's picture passes for the shipped bundle's ({share:.2%})")
                except (Failure, pl.Failure, cdp.ProtocolError) as e:
                    failures.append(str(e))
        # Closing the browser ends all of it: a browser left behind goes on
        # drawing its page and slows every later test.
        if browser.alive():
            failures.append(f"a process of the browser (group {browser.process.pid}) outlived its close()")
        # A browser without WebGL 2: the page draws on WebGL 1 instead, alike.
        with cdp.Browser(chromium, extra_flags=["--disable-webgl2"]) as browser:
            name, bundle, url, run_script, _ = cases[0]
            try:
                page_case(args, browser, name + "-webgl1", bundle, url, run_script)
                check_webgl(browser, name + "-webgl1", url, 1)
            except (Failure, pl.Failure, cdp.ProtocolError) as e:
                failures.append(str(e))
    finally:
        server.shutdown()
    return failures


def check_webgl(browser, name, url, version):
    """The page at `url` draws on WebGL `version`."""
    if url.startswith("file:"):
        return  # the same page as over HTTP
    browser.open(url)
    try:
        browser.wait_for("document.body && document.body.dataset.pelmiraExit", pl.RUN_TIMEOUT)
        canvas = "document.getElementById('pelmira-canvas')"
        drew = 2 if browser.evaluate(f"{canvas}.getContext('webgl2') !== null") else \
            1 if browser.evaluate(f"{canvas}.getContext('webgl') !== null") else 0
    finally:
        browser.close_page()
    if drew != version:
        raise Failure(f"{name}: the page drew on WebGL {drew or 'nothing'}, not on WebGL {version}")

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--page", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    args.tool, args.program = os.path.abspath(args.tool), os.path.abspath(args.program)
    args.out = os.path.abspath(args.out)
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    work = tempfile.mkdtemp(prefix="work-", dir=args.out)
    os.makedirs(os.path.join(work, "refusals"))
    failures = refusals(args, os.path.join(work, "refusals"))
    failures += rewrites(args, work)
    chromium = wt.find_browser()
    skip = None
    if chromium is None:
        skip = "no Chromium"
    elif not os.path.exists(os.path.join(args.page, "pelmira.wasm")):
        skip = f"no page in {args.page} (emcc missing?)"
    if skip is None:
        failures += in_browser(args, work, chromium)
    for f in failures:
        print(f"FAIL {f}", file=sys.stderr)
    if failures:
        return 1
    if skip:
        print(f"skipped the pages in the browser: {skip}")
        return SKIP
    print("all pass")
    return 0


if __name__ == "__main__":
    sys.exit(main())
