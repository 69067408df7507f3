#!/usr/bin/env bash
# Measures start-up: from process start to the first presented frame, with
# the shipped resources, headless. The view presents its first frame while it
# is created, so a whole run of an empty script (start, first frame, quit) is
# an upper bound on it. Prints the median and the 95th percentile of the runs.
#
# Usage: scripts/measure-start.sh [PROGRAM] [RUNS]
#   PROGRAM  the viewer (default: build/Pelmira)
#   RUNS     timed runs after one untimed warm-up run (default: 20)
set -euo pipefail

program=${1:-build/Pelmira}
runs=${2:-20}
command -v python3 >/dev/null || { echo "measure-start: python3 is not installed" >&2; exit 1; }
[ -x "$program" ] || { echo "measure-start: no program at $program (build it first)" >&2; exit 1; }
[[ "$runs" =~ ^[0-9]+$ ]] && [ "$runs" -ge 1 ] || { echo "measure-start: RUNS must be a whole number >= 1, not '$runs'" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/empty.txt"

python3 - "$program" "$work/empty.txt" "$runs" <<'PY'
import math, statistics, subprocess, sys, time

program, script, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
cmd = [program, "--headless", "--script", script]

def once():
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = (time.perf_counter() - start) * 1000.0
    if done.returncode != 0:
        sys.exit(f"measure-start: {' '.join(cmd)} exited {done.returncode}: {done.stderr.decode().strip()}")
    return took

once()  # warm-up: loads the program and resources into the page cache
times = sorted(once() for _ in range(runs))
p95 = times[max(0, math.ceil(0.95 * runs) - 1)]  # nearest rank
print(f"start to first frame (whole headless run, upper bound), {runs} runs: "
      f"median {statistics.median(times):.1f} ms, 95th percentile {p95:.1f} ms "
      f"(min {times[0]:.1f}, max {times[-1]:.1f})")
PY
