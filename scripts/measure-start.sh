#!/usr/bin/env bash
# Measures start-up: from process start to the first presented frame, with
# the shipped resources, headless. The program logs the monotonic time of each
# present when PELMIRA_PRESENT_LOG names a file; the first line, less the time
# just before the process was started, is the figure. The whole run of an
# empty script (start, first frame, quit) is printed too, as an upper bound.
# Prints the median and the 95th percentile of the runs.
#
# With FLOOR (build/bench_start_floor: a bare EGL program drawing the same
# first picture of the plan), the viewer's runs alternate with the floor's,
# and the ratio of the medians (start to first picture) is printed; it must
# be at most 1.1.
#
# Usage: scripts/measure-start.sh [PROGRAM] [RUNS] [FLOOR]
#   PROGRAM  the viewer (default: build/Pelmira)
#   RUNS     timed runs after one untimed warm-up run (default: 20)
#   FLOOR    the floor program and its options, one word, to measure beside
#            (default: none), e.g. build/bench_start_floor or
#            "build/bench_start_floor --both-maps" (the view's set-up makes both
#            maps' textures before its first frame)
set -euo pipefail

program=${1:-build/Pelmira}
runs=${2:-20}
floor=${3:-}
command -v python3 >/dev/null || { echo "measure-start: python3 is not installed" >&2; exit 1; }
[ -x "$program" ] || { echo "measure-start: no program at $program (build it first)" >&2; exit 1; }
[ -z "$floor" ] || [ -x "${floor%% *}" ] || { echo "measure-start: no floor program at $floor" >&2; exit 1; }
[[ "$runs" =~ ^[0-9]+$ ]] && [ "$runs" -ge 1 ] || { echo "measure-start: RUNS must be a whole number >= 1, not '$runs'" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/empty.txt"

resources=$(cd "$(dirname "$0")/.." && pwd)/Resources
python3 - "$program" "$work/empty.txt" "$runs" "$floor" "$resources" <<'PY'
import math, statistics, subprocess, sys, time

program, script, runs, floor, resources = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
cmd = [program, "--headless", "--script", script]

import os
log = script + ".presents"
env = dict(os.environ, PELMIRA_PRESENT_LOG=log)

def once(cmd=cmd):
    start = time.monotonic()  # the clock the program logs with
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    whole = (time.monotonic() - start) * 1000.0
    if done.returncode != 0:
        sys.exit(f"measure-start: {' '.join(cmd)} exited {done.returncode}: {done.stderr.decode().strip()}")
    with open(log) as f:
        first = float(f.readline())
    return (first - start) * 1000.0, whole

def report(what, values):
    values = sorted(values)
    p95 = values[max(0, math.ceil(0.95 * len(values)) - 1)]  # nearest rank
    print(f"{what}, {len(values)} runs: median {statistics.median(values):.1f} ms, "
          f"95th percentile {p95:.1f} ms (min {values[0]:.1f}, max {values[-1]:.1f})")

once()  # warm-up: loads the program and resources into the page cache
if floor:
    floor_cmd = floor.split() + [resources]
    once(floor_cmd)
    results, floors = [], []
    for _ in range(runs):  # alternating, so both meet the same load
        results.append(once())
        floors.append(once(floor_cmd))
else:
    results = [once() for _ in range(runs)]
report("start to first presented frame", [r[0] for r in results])
report("whole headless run (start, first frame, quit)", [r[1] for r in results])
if floor:
    report("floor: start to first picture", [r[0] for r in floors])
    ratio = statistics.median(r[0] for r in results) / statistics.median(r[0] for r in floors)
    print(f"first picture against the floor: {ratio:.2f} (at most 1.1)")
    sys.exit(0 if ratio <= 1.1 else 1)
PY
