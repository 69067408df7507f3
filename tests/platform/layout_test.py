#!/usr/bin/env python3
"""The window's layout does not depend on the sizes it went through: headless,
resized to small sizes and back, the viewer draws byte for byte the picture of
a fresh run at the final size. A window asked for below the smallest size its
controls fit in is refused with one line and status 2.

Usage: layout_test.py PROGRAM
"""
import os
import subprocess
import sys
import tempfile

# (the sizes gone through, the final size), each a "W H" as the script takes it
CASES = [
    (["64 64"], "320 480"),
    (["64 400", "64 64"], "320 480"),
    (["4096 64", "64 4096"], "480 720"),
    (["100 100"], "295 200"),
    (["1000 1000", "64 64", "200 100"], "640 960"),
]
TOO_SMALL = ["64x400", "294x480", "320x94", "200x300"]


def run(program, args, script, work):
    path = os.path.join(work, "script.txt")
    with open(path, "w") as f:
        f.write(script)
    done = subprocess.run([program, "--headless", *args, "--script", path], capture_output=True, text=True,
                          timeout=120, cwd=work)
    if done.returncode != 0:
        raise AssertionError(f"{args} {script!r}: status {done.returncode}: {done.stderr}")


def picture(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    program = os.path.abspath(sys.argv[1])
    problems = []
    with tempfile.TemporaryDirectory(prefix="pelmira-layout-") as work:
        for through, final in CASES:
            resized = os.path.join(work, "resized.png")
            fresh = os.path.join(work, "fresh.png")
            steps = "".join(f"resize {size}\nwait 0.1\n" for size in through)
            run(program, ["--size", "320x480"], f"{steps}resize {final}\nwait 0.2\nsnapshot {resized}\n", work)
            wait = 0.1 * len(through) + 0.2
            run(program, ["--size", final.replace(" ", "x")], f"wait {wait:.1f}\nsnapshot {fresh}\n", work)
            if picture(resized) != picture(fresh):
                problems.append(f"through {', '.join(through)} to {final}: not the picture of a fresh run at {final}")
        env = dict(os.environ)
        env.pop("DISPLAY", None)  # refused before any display is asked for
        for size in TOO_SMALL:
            done = subprocess.run([program, "--size", size], capture_output=True, text=True, timeout=60, env=env)
            lines = done.stderr.splitlines()
            if done.returncode != 2 or len(lines) != 1 or "too small" not in lines[0]:
                problems.append(f"--size {size}: status {done.returncode}, stderr {done.stderr!r}")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    print(f"layout test: {len(CASES)} resizes, {len(TOO_SMALL)} refused sizes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
