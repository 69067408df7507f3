# Sourced by the measurement scripts: a private X server and clean-up.
# Needs $work (a scratch folder) and $me (the script's name for messages);
# $xvfb_screen (optional) is the screen's size, WIDTHxHEIGHT; sets $xvfb_pid and DISPLAY, defines
# pass_hint, and kills $app_pid and the server on exit.
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the given descriptor.
exec {display_fd}> "$work/display"
Xvfb -displayfd "$display_fd" -screen 0 "${xvfb_screen:-1280x1024}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec {display_fd}>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "$me: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' < "$work/display")"
unset WAYLAND_DISPLAY

# Every start shows "H for help" for a few seconds and the first key starts its
# fade; F2 is a key the viewer gives to no one. Focuses the window WID, presses
# it and waits out the fade, so the hint stays out of the measurements.
pass_hint() {
  xdotool windowfocus --sync "$1"
  xdotool key F2
  sleep 1.5
}
