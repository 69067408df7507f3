#!/usr/bin/env bash
# Measures the viewer's main loop in a real X server (Xvfb): frames per second
# while the application is active, and the process's CPU use while it is
# inactive (its window unmapped, which the window back-end reports as
# minimised). Frames are counted from the back-end's frame log
# (PELMIRA_FRAME_LOG: one line per shown frame, its time in seconds; a frame
# that comes out the same as the one on screen counts, though it is not sent
# to the X server again).
#
# Side by side, the cost at rest: CPU time per drawn frame (llvmpipe's threads
# included) of the window left alone while active, against the same frames
# drawn headless (a script that waits SECONDS, less one that waits 0). Drawn
# frames are counted from the drawing context's present log
# (PELMIRA_PRESENT_LOG). The window's extra per frame (compositing, upload)
# was to keep the ratio at or below 1.25 (see below).
# Headless frames are drawn back to back, the window's 60 a second, and
# llvmpipe's threads cost more a frame when woken from idle for each one; so
# the same frames are also drawn headless at the window's pace (`pace`), which
# leaves only what the window adds. Both ratios are shown; the first decides.
# Each side is the cheapest of three measurements.
# A view at rest now presents its frame again without drawing it, in the
# window and headless alike, so both sides measure a tick's overhead, not a
# drawn frame, and the ratio no longer decides anything: it is shown for
# reference. scripts/measure-rest.sh measures the cost at rest as a share of
# a core, the figure that matters.
#
# Usage: scripts/measure-loop.sh [PROGRAM] [SECONDS]
#   PROGRAM  the viewer (default: build/Pelmira)
#   SECONDS  length of each measurement (default: 5)
set -euo pipefail

program=${1:-build/Pelmira}
seconds=${2:-5}
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "measure-loop: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "measure-loop: no program at $program (build it first)" >&2; exit 1; }
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -ge 1 ] || { echo "measure-loop: SECONDS must be a whole number >= 1, not '$seconds'" >&2; exit 1; }

work=$(mktemp -d)
me=measure-loop
source "$(dirname "$0")/xvfb-session.sh"

frames="$work/frames.log"
presents="$work/presents.log"
# The interface's own size, the phone's, so figures compare across runs.
size=320x480
PELMIRA_FRAME_LOG="$frames" PELMIRA_PRESENT_LOG="$presents" "$program" --size "$size" >"$work/app.log" 2>&1 &
app_pid=$!

frame_count() { [ -f "$frames" ] && wc -l < "$frames" || echo 0; }
for _ in $(seq 300); do [ "$(frame_count)" -ge 3 ] && break; sleep 0.1; done
[ "$(frame_count)" -ge 3 ] || { echo "measure-loop: the program showed no frames" >&2; cat "$work/app.log" >&2; exit 1; }
wid=$(xdotool search --name '^Pelmira' | head -1)
pass_hint "$wid"

# CPU time of the process so far, in clock ticks (utime + stime; the command
# name in field 2 may hold spaces, so count from after its closing parenthesis).
cpu_ticks() { sed 's/^.*) //' "/proc/$app_pid/stat" | awk '{ print $12 + $13 }'; }
ticks_per_second=$(getconf CLK_TCK)

present_count() { [ -f "$presents" ] && wc -l < "$presents" || echo 0; }

measure() {  # prints: frames-per-second cpu-percent worst-gap-ms; leaves the frames drawn in $work/drawn
  local first_line cpu0 cpu1 drawn0
  first_line=$(( $(frame_count) + 1 ))
  drawn0=$(present_count)
  cpu0=$(cpu_ticks)
  sleep "$seconds"
  cpu1=$(cpu_ticks)
  echo "$(( $(present_count) - drawn0 )) $(( cpu1 - cpu0 ))" > "$work/drawn"
  tail -n "+$first_line" "$frames" | python3 -c '
import sys
times = [float(line) for line in sys.stdin if line.strip()]
span, ticks, hz, cpu0, cpu1 = float(sys.argv[1]), 0, float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
fps = (len(times) - 1) / (times[-1] - times[0]) if len(times) > 1 else len(times) / span
gap = max((b - a for a, b in zip(times, times[1:])), default=span) * 1000
print(f"{fps:.2f} {100.0 * (cpu1 - cpu0) / hz / span:.1f} {gap:.1f}")
' "$seconds" "$ticks_per_second" "$cpu0" "$cpu1"
}

sleep 1  # past start-up work
read -r active_fps active_cpu active_gap < <(measure)
read -r window_frames window_ticks < "$work/drawn"
# The cheapest of three, as for the headless runs below: other work on the
# machine only ever adds.
for _ in 1 2; do
  measure >/dev/null
  read -r frames_now ticks_now < "$work/drawn"
  if (( ticks_now * window_frames < window_ticks * frames_now )); then
    window_frames=$frames_now window_ticks=$ticks_now
  fi
done

xdotool windowunmap --sync "$wid"
sleep 1  # the switch to the slow period takes one old period at most
read -r idle_fps idle_cpu idle_gap < <(measure)

xdotool windowmap --sync "$wid"
xdotool windowfocus --sync "$wid"
xdotool key Escape
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
status=0
if kill -0 "$app_pid" 2>/dev/null; then
  echo "measure-loop: the program did not end within 5 s of Escape" >&2
  status=1
else
  wait "$app_pid" || { echo "measure-loop: the program ended with status $?" >&2; status=1; }
fi
app_pid=""

# The same frames headless: CPU time of a script that waits, less that of one
# that does not (start-up and the first frame), over the frames between.
headless_cost() {  # COMMAND (wait: back to back, pace: in real time); prints: frames cpu-seconds
  python3 - "$program" "$size" "$seconds" "$work" "$1" <<'PY'
import json, os, resource, subprocess, sys
program, size, seconds, work, command = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5]
def run(wait):
    script = os.path.join(work, f"{command}-{wait}.txt")
    with open(script, "w") as f:
        f.write(f"{command} {wait}\nstate\n")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    # The same present log as the window's, so both pay for the same instrument.
    env = dict(os.environ, PELMIRA_PRESENT_LOG=os.path.join(work, "headless-presents.log"))
    out = subprocess.run([program, "--headless", "--size", size, "--script", script], capture_output=True,
                         text=True, check=True, env=env).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    state = json.loads([line for line in out.splitlines() if line.startswith("{")][-1])
    return state["framesDrawn"], (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
runs = [(run(0), run(seconds)) for _ in range(3)]
# The cheapest of three pairs: other work on the machine only ever adds.
frames, cpu = min(((b[0] - a[0]), (b[1] - a[1])) for a, b in runs)
print(frames, f"{cpu:.4f}")
PY
}
read -r headless_frames headless_cpu < <(headless_cost wait)
read -r paced_frames paced_cpu < <(headless_cost pace)
per_frame() {  # FRAMES CPU-SECONDS; prints: window-ms headless-ms ratio
  python3 -c '
import sys
wf, wt, hz, hf, hc = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
w = wt / hz / max(wf, 1) * 1000
h = hc / max(hf, 1) * 1000
print(f"{w:.3f} {h:.3f} {w / h:.2f}")' "$window_frames" "$window_ticks" "$ticks_per_second" "$1" "$2"
}
read -r window_ms headless_ms ratio < <(per_frame "$headless_frames" "$headless_cpu")
read -r _ paced_ms paced_ratio < <(per_frame "$paced_frames" "$paced_cpu")

echo "active:   $active_fps frames/s (worst gap $active_gap ms), CPU $active_cpu %"
echo "inactive: $idle_fps frames/s (worst gap $idle_gap ms), CPU $idle_cpu %"
echo "at rest:  window $window_ms ms CPU a drawn frame ($window_frames frames), headless $headless_ms ms ($headless_frames frames): ratio $ratio"
echo "          headless at the window's pace $paced_ms ms ($paced_frames frames): ratio $paced_ratio"
python3 -c 'import sys; sys.exit(0 if abs(float(sys.argv[1]) - 60) <= 1 else 1)' "$active_fps" ||
  { echo "measure-loop: active frame rate is not 60 within 1" >&2; status=1; }
exit $status
