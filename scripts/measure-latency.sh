#!/usr/bin/env bash
# Measures input-to-screen latency in a real X server (Xvfb): a drag made with
# xdotool (a press, about 100 one-point moves with short random pauses, a
# release), then Escape. The viewer logs, for each input event, the time from
# the event to the end of the show of the first frame drawn after it
# (PELMIRA_LATENCY_LOG); this script prints its median and 95th percentile,
# the same measured from outside (from the moment xdotool's request reached
# the X server, which also counts time an event waits while a frame is being
# drawn), and the frames' drawing and showing times for reference.
# Target: the 95th percentile at most one frame period (16.7 ms) plus the
# frame's own time (drawing and showing).
#
# Usage: scripts/measure-latency.sh [PROGRAM]
#   PROGRAM  the viewer (default: build/Pelmira)
set -euo pipefail

program=${1:-build/Pelmira}
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "measure-latency: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "measure-latency: no program at $program (build it first)" >&2; exit 1; }

work=$(mktemp -d)
me=measure-latency
source "$(dirname "$0")/xvfb-session.sh"

log="$work/latency.log"
PELMIRA_LATENCY_LOG="$log" "$program" --size 320x480 >"$work/app.log" 2>&1 &
app_pid=$!

frames() { local n; n=$(grep -c '^frame_at' "$log" 2>/dev/null) || true; echo "${n:-0}"; }
for _ in $(seq 300); do [ "$(frames)" -ge 10 ] && break; sleep 0.1; done
[ "$(frames)" -ge 10 ] || { echo "measure-latency: the program drew no frames" >&2; cat "$work/app.log" >&2; exit 1; }
wid=$(xdotool search --name '^Pelmira' | head -1)
pass_hint "$wid"
sleep 0.5  # past start-up work
# The 3-D model (the V key presses the 3D button), whose frames cost the most.
xdotool key --window "$wid" v
sleep 0.5

# The drag, from the middle of the 3-D view: each move's request is timed
# (CLOCK_MONOTONIC, the clock the viewer logs with).
python3 - "$wid" "$log" "$work/sent" <<'PY'
import os, random, subprocess, sys, time
wid, log, sent = sys.argv[1:]
xdo = lambda *a: subprocess.run(["xdotool", *a], check=True)
xdo("mousemove", "--window", wid, "100", "200")
time.sleep(0.2)
with open(sent, "w") as out:
    out.write(f"start {os.path.getsize(log)}\n")
    xdo("mousedown", "1")
    random.seed(7)
    for _ in range(100):
        time.sleep(random.uniform(0.004, 0.020))  # pauses out of step with the frames
        xdo("mousemove_relative", "--", "1", "1")
        out.write(f"sent {time.monotonic():.6f}\n")
    time.sleep(0.05)
    xdo("mouseup", "1")
    time.sleep(0.1)
PY
# The window is gone as soon as Escape is down, so the key's release may not
# find it: that error is expected.
xdotool key --window "$wid" Escape 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
status=0
if kill -0 "$app_pid" 2>/dev/null; then
  echo "measure-latency: the program did not end within 5 s of Escape" >&2
  exit 1
fi
wait "$app_pid" || { echo "measure-latency: the program ended with status $?" >&2; status=1; }
app_pid=""

python3 - "$log" "$work/sent" <<'PY' || status=1
import bisect, statistics, sys
log, sent = sys.argv[1:]
lines = open(sent).read().split("\n")
start = int(lines[0].split()[1])
sends = [float(l.split()[1]) for l in lines[1:] if l.startswith("sent")]
# The log from the drag on, a frame at a time: frame_at, draw_ms, show_ms,
# then the latency of each event that frame was the first to show.
frames = []
with open(log) as f:
    f.seek(start)
    for row in (l.split() for l in f if l.strip()):
        if row[0] == "frame_at":
            frames.append({"start": float(row[1]), "shown": float(row[2]), "events": []})
        elif frames and row[0] in ("draw_ms", "show_ms"):
            frames[-1][row[0]] = float(row[1])
        elif frames and row[0] == "latency_ms":
            frames[-1]["events"].append(float(row[1]))
own = lambda fr: fr["draw_ms"] + fr["show_ms"]
logged = [(ms, own(fr)) for fr in frames for ms in fr["events"]]
# From outside: from each move's request to the end of the show of the first
# frame whose drawing began after it.
starts = [fr["start"] for fr in frames]
outside = []
for t in sends:
    i = bisect.bisect_right(starts, t)
    if i < len(frames):
        outside.append(((frames[i]["shown"] - t) * 1000, own(frames[i])))
if len(logged) < 50 or len(outside) < 50:
    sys.exit(f"measure-latency: too few measurements ({len(logged)} logged, {len(outside)} from outside)")

def p95(values):
    return statistics.quantiles(values, n=20)[-1]

def line(name, values):
    print(f"{name:<40} median {statistics.median(values):6.2f}   p95 {p95(values):6.2f}   max {max(values):6.2f} ms")

period = 1000 / 60
print(f"{len(sends)} moves sent, {len(logged)} events logged, {len(frames)} frames")
line("latency, event to shown (logged)", [ms for ms, _ in logged])
line("latency, request to shown (outside)", [ms for ms, _ in outside])
line("frame drawing (draw_ms)", [fr["draw_ms"] for fr in frames])
line("frame showing (show_ms)", [fr["show_ms"] for fr in frames])
# The target, event by event: latency minus its frame's own time is the wait
# for the next frame tick, at most one period.
waits = [ms - frame for ms, frame in logged]
outside_waits = [ms - frame for ms, frame in outside]
line("latency less its frame's time (logged)", waits)
line("latency less its frame's time (outside)", outside_waits)
worst = max(p95(waits), p95(outside_waits))
print(f"target: p95 of latency less the frame's time <= {period:.1f} ms: {'met' if worst <= period else 'NOT met'} ({worst:.2f} ms)")
if worst > period:
    sys.exit(1)
PY
exit $status
