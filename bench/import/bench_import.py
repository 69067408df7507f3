#!/usr/bin/env python3
"""pelmira-model import of a 2,000,000-triangle binary PLY, simplified to at
most 65,536 vertices, against Assimp alone reading the same file, side by side
in one run: wall time (median of the rounds, taken in turns) and peak memory.

  bench/import/bench_import.py BUILD_DIR [--rounds N] [--side N]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile


def run(cmd):
    """Wall time in seconds and peak resident memory in KiB, from /usr/bin/time -v."""
    done = subprocess.run(["/usr/bin/time", "-v"] + cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(cmd), done.stdout, done.stderr))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", done.stderr)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    return seconds, int(rss.group(1)), done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--side", type=int, default=1001, help="posts a side: 1001 makes 2,000,000 triangles")
    args = parser.parse_args()
    tool = os.path.join(args.build, "pelmira-model")
    floor = os.path.join(args.build, "bench_import_assimp")
    with tempfile.TemporaryDirectory(prefix="pelmira-bench-import-") as work:
        ply = os.path.join(work, "terrain.ply")
        out = os.path.join(work, "terrain.txt")
        subprocess.run([floor, "make-ply", ply, str(args.side)], check=True)
        print("input: %s, %d bytes, %d triangles" % (ply, os.path.getsize(ply), 2 * (args.side - 1) ** 2))
        times = {"assimp": [], "import": []}
        rss = {"assimp": 0, "import": 0}
        report = ""
        for _ in range(args.rounds):
            t, m, _ = run([floor, "read", ply])
            times["assimp"].append(t)
            rss["assimp"] = max(rss["assimp"], m)
            t, m, report = run([tool, "import", ply, out])
            times["import"].append(t)
            rss["import"] = max(rss["import"], m)
        print(report.strip())
        a, i = statistics.median(times["assimp"]), statistics.median(times["import"])
        print("%-34s %10s %14s" % ("", "median s", "peak RSS MiB"))
        print("%-34s %10.3f %14.1f" % ("Assimp ReadFile (validated)", a, rss["assimp"] / 1024))
        print("%-34s %10.3f %14.1f" % ("pelmira-model import", i, rss["import"] / 1024))
        ratio = i / a
        print("ratio import / Assimp: %.2f (target at most 2.00): %s" % (ratio, "met" if ratio <= 2 else "NOT MET"))
        return 0 if ratio <= 2 else 1


if __name__ == "__main__":
    sys.exit(main())
