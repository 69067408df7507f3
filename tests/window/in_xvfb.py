#!/usr/bin/env python3
"""Runs a command with DISPLAY naming an X server (Xvfb) of its own, and
answers the command's exit status.

Usage: in_xvfb.py COMMAND [ARG...]
Exits 77 (skipped) when Xvfb is not installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import Failure, start_xvfb  # noqa: E402

SKIP = 77


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not shutil.which("Xvfb"):
        print("Xvfb is not installed: skipped")
        return SKIP
    work = tempfile.mkdtemp(prefix="pelmira-xvfb-")
    try:
        xvfb, display = start_xvfb(work)
    except Failure as e:
        print(e, file=sys.stderr)
        return 1
    try:
        return subprocess.run(sys.argv[1:], env=dict(os.environ, DISPLAY=display), timeout=120).returncode
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
