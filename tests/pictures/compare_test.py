#!/usr/bin/env python3
"""The comparison program's limits on made-up pictures: where the per-pixel
and per-picture tolerances end, masks, regions, and its errors.

Usage: compare_test.py COMPARE_PNG WORKDIR"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # keep the source tree clean
import picturelib as pl  # noqa: E402

W, H = 50, 40  # 2000 pixels: 1 % is 20 of them


def base():
    """A picture with structure, so a shifted region cannot pass as alike."""
    px = bytearray()
    for y in range(H):
        for x in range(W):
            px += bytes(((x * 5) % 256, (y * 6) % 256, (x * y) % 256, 255))
    return px


def changed(pixels, channel, by, width=W):
    """`base()` with each listed pixel's channel moved by `by` (kept in 0..255)."""
    px = base() if width == W else big()
    for x, y in pixels:
        i = (y * width + x) * 4 + channel
        px[i] = px[i] + by if px[i] + by <= 255 else px[i] - by
        assert 0 <= px[i] <= 255, "a change must keep the channel in 0..255"
    return px


def big():
    """`base()` placed at (7, 5) in a larger grey picture."""
    px = bytearray(bytes((90, 90, 90, 255)) * (70 * 60))
    b = base()
    for y in range(H):
        row = b[y * W * 4:(y + 1) * W * 4]
        start = ((y + 5) * 70 + 7) * 4
        px[start:start + W * 4] = row
    return px


def first(n):
    return [(i % W, i // W) for i in range(n)]


ALIKE, DIFFERENT, ERROR = 0, 1, 2
STRICT = ["--max-share", "0"]

# name, expected picture, actual picture, options, exit status, words in the report
CASES = [
    ("identical", base, base, [], ALIKE, "0.000 %"),
    ("one channel off by the limit", base, lambda: changed([(3, 4)], 1, 24), STRICT + ["--max-channel", "24"],
     ALIKE, "largest difference 24"),
    ("one channel one past the limit", base, lambda: changed([(3, 4)], 1, 25), STRICT + ["--max-channel", "24"],
     DIFFERENT, "largest difference 25"),
    ("alpha counts as a channel", base, lambda: changed([(3, 4)], 3, 100), STRICT, DIFFERENT,
     "largest difference 100"),
    ("1 % of pixels wholly wrong", base, lambda: changed(first(20), 0, 128), ["--max-share", "1"], ALIKE,
     "1.000 %"),
    ("one pixel more than 1 %", base, lambda: changed(first(21), 0, 128), ["--max-share", "1"], DIFFERENT,
     "1.050 %"),
    ("differences under a mask", base, lambda: changed(first(60), 2, 200), STRICT + ["--mask", "0,0,50,2"],
     ALIKE, "of 1900 compared"),
    ("mask one row short", base, lambda: changed(first(60), 2, 200), STRICT + ["--mask", "0,0,50,1"],
     DIFFERENT, "of 1950 compared"),
    ("mask of the expected picture", base, lambda: changed([(10, 10)], 0, 99), STRICT + ["--mask-expected",
     "10,10,1,1"], ALIKE, "of 1999 compared"),
    ("sizes differ", base, big, [], DIFFERENT, "expected 50x40, actual 70x60"),
    ("region of the actual picture", base, big, STRICT + ["--actual-region", "7,5,50,40"], ALIKE, "0.000 %"),
    ("region one pixel off", base, big, ["--actual-region", "8,5,50,40"], DIFFERENT, "different"),
    ("change inside a region", base, lambda: changed([(20, 10)], 0, 80, width=70),
     STRICT + ["--actual-region", "7,5,50,40"], DIFFERENT, "largest difference 80"),
    ("region outside the picture", base, big, ["--actual-region", "30,30,50,40"], ERROR, "lies outside"),
    ("mask covers everything", base, base, ["--mask", "0,0,50,40"], ERROR, "no pixel to compare"),
    ("bad rectangle", base, base, ["--mask", "1,2,3"], ERROR, "X,Y,W,H"),
    ("empty rectangle", base, base, ["--mask", "1,2,0,3"], ERROR, "X,Y,W,H"),
    ("bad limit", base, base, ["--max-channel", "300"], ERROR, "0 to 255"),
    ("unknown option", base, base, ["--fuzzy", "1"], ERROR, "unknown option"),
]


def run(compare, workdir, name, expected, actual, options):
    exp = os.path.join(workdir, "expected.png")
    act = os.path.join(workdir, "actual.png")
    pl.write_png(exp, W, H, bytes(expected()))
    a = actual()
    pl.write_png(act, W if len(a) == W * H * 4 else 70, H if len(a) == W * H * 4 else 60, bytes(a))
    done = subprocess.run([compare, exp, act] + options, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout + done.stderr


def check_files(compare, workdir):
    """Missing pictures are named; a difference picture is written on request."""
    problems = []
    exp = os.path.join(workdir, "expected.png")
    pl.write_png(exp, W, H, bytes(base()))
    missing = os.path.join(workdir, "no-such.png")
    done = subprocess.run([compare, exp, missing], capture_output=True, text=True, timeout=60)
    if done.returncode != ERROR or missing not in done.stderr or len(done.stderr.splitlines()) != 1:
        problems.append(f"missing picture: exit {done.returncode}, {done.stderr!r}")
    act = os.path.join(workdir, "actual.png")
    pl.write_png(act, W, H, bytes(changed(first(100), 0, 50)))
    diff = os.path.join(workdir, "difference.png")
    if os.path.exists(diff):
        os.remove(diff)
    done = subprocess.run([compare, exp, act, "--diff", diff], capture_output=True, text=True, timeout=60)
    if done.returncode != DIFFERENT or not os.path.exists(diff) or pl.png_size(diff) != (W, H):
        problems.append(f"difference picture: exit {done.returncode}, {done.stdout!r}")
    elif diff not in done.stdout:
        problems.append(f"the report does not name the difference picture: {done.stdout!r}")
    return problems


def main():
    compare, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    problems = []
    for name, expected, actual, options, status, words in CASES:
        code, report = run(compare, workdir, name, expected, actual, options)
        print(f"{name}: exit {code}: {report.strip()}")
        if code != status or words not in report:
            problems.append(f"{name}: expected exit {status} with '{words}', got exit {code}: {report.strip()}")
    problems += check_files(compare, workdir)
    for p in problems:
        print("FAIL: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
