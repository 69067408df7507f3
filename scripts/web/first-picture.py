#!/usr/bin/env python3
"""Time to the first picture, the page beside the native viewer, in one run:
the native headless viewer from its start to the end of a run that writes
the start picture, and the page in headless Chromium from navigation to the
moment its start picture is shown (a fresh browser each time, so nothing is
cached). Prints the medians and their ratio; also the page's weight (its .js
and .wasm files, gzip; the packed bundle aside).

Usage: first-picture.py --site build/web --program build/Pelmira [--runs N]
"""
import argparse
import functools
import gzip
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "web"))
sys.dont_write_bytecode = True
import cdp  # noqa: E402


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass


def native_seconds(program, workdir):
    picture = os.path.join(workdir, "start.png")
    started = time.monotonic()
    subprocess.run([program, "--headless", "--snapshot", picture], check=True, capture_output=True)
    return time.monotonic() - started


def page_seconds(chromium, url):
    with cdp.Browser(chromium) as b:
        b.open(url)
        return float(b.wait_for("document.body && document.body.dataset.pelmiraFirstPicture", 120)) / 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    chromium = shutil.which("chromium-headless-shell") or shutil.which("chromium")
    if chromium is None:
        sys.exit("no Chromium")

    # The page without the bundle: its code, the program and the loader.
    code = sorted(f for f in os.listdir(args.site) if f.endswith((".js", ".wasm")))
    weight = sum(len(gzip.compress(open(os.path.join(args.site, f), "rb").read(), 9)) for f in code)
    print(f"page weight ({' + '.join(code)}, gzip -9): {weight / 1e6:.3f} MB (at most 1.5 MB)")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=args.site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
    native, page = [], []
    with tempfile.TemporaryDirectory() as workdir:
        try:
            for _ in range(args.runs):  # alternated, so both see the same load
                native.append(native_seconds(args.program, workdir))
                page.append(page_seconds(chromium, url))
        finally:
            server.shutdown()
    n, p = statistics.median(native), statistics.median(page)
    print(f"native headless, start to first picture written: median {n:.3f} s of {args.runs}")
    print(f"page, navigation to first picture shown:         median {p:.3f} s of {args.runs}")
    print(f"ratio page / native: {p / n:.2f}")


if __name__ == "__main__":
    main()
