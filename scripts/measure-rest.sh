#!/usr/bin/env bash
# Measures what the viewer's window costs at rest: focused, active, nothing
# changing, the frame timer still firing 60 times a second. For the plan and
# the 3-D model, in a 480x720 window and full screen on a 1920x1080 display
# (Xvfb), the process's CPU time (utime + stime from /proc/PID/stat, Mesa's
# threads included) over SECONDS, as a percentage of one core. Beside it, the
# same measurement of `sleep` on the same display: the floor of the method.
# Fails when the 3-D model full screen takes more than 3 % of a core.
#
# Usage: scripts/measure-rest.sh [PROGRAM] [SECONDS]
#   PROGRAM  the viewer (default: build/Pelmira)
#   SECONDS  length of each measurement (default: 10)
set -euo pipefail

program=${1:-build/Pelmira}
seconds=${2:-10}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "measure-rest: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "measure-rest: no program at $program (build it first)" >&2; exit 1; }
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -ge 1 ] || { echo "measure-rest: SECONDS must be a whole number >= 1, not '$seconds'" >&2; exit 1; }

work=$(mktemp -d)
me=measure-rest
xvfb_screen=1920x1080
source "$(dirname "$0")/xvfb-session.sh"
hz=$(getconf CLK_TCK)

# CPU time of process $1 so far, in clock ticks (the command name in field 2
# may hold spaces, so count from after its closing parenthesis).
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
percent() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * t / hz / s }'; }

# One case: SIZE (WxH; 1920x1080 fills the screen), MODEL (plan or 3d);
# prints the percentage and the window's size as the X server has it.
rest_cost() {
  local size=$1 model=$2 wid t0 t1
  "$program" --size "$size" >"$work/app.log" 2>&1 &
  app_pid=$!
  wid=""
  for _ in $(seq 300); do
    wid=$(xdotool search --name '^Pelmira' 2>/dev/null | head -1) && [ -n "$wid" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "measure-rest: no window" >&2; cat "$work/app.log" >&2; exit 1; }
  xdotool windowfocus --sync "$wid"
  [ "$model" = 3d ] && xdotool key v
  xdotool key shift  # the first input closes the start hint
  sleep 3            # past start-up, the model switch and the hint's fade
  t0=$(cpu_ticks "$app_pid")
  sleep "$seconds"
  t1=$(cpu_ticks "$app_pid")
  local geometry
  geometry=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ { print $2 }')
  xdotool key Escape
  for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  echo "$(percent $((t1 - t0))) $geometry"
}

# The reference: a process that only waits, measured the same way.
sleep $((seconds + 5)) &
reference=$!
r0=$(cpu_ticks "$reference")
sleep "$seconds"
r1=$(cpu_ticks "$reference")
kill "$reference" 2>/dev/null || true
wait "$reference" 2>/dev/null || true
echo "reference, sleep: $(percent $((r1 - r0))) % of a core"

status=0
for size in 480x720 1920x1080; do
  for model in plan 3d; do
    read -r cost geometry < <(rest_cost "$size" "$model")
    echo "$model, $size (window $geometry): $cost % of a core at rest"
    if [ "$size" = 1920x1080 ] && [ "$model" = 3d ] &&
      ! awk -v c="$cost" 'BEGIN { exit !(c <= 3) }'; then
      echo "measure-rest: the 3-D model full screen takes more than 3 % of a core at rest" >&2
      status=1
    fi
  done
done
exit $status
