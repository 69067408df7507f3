# Sourced by the measurement scripts: a private X server and clean-up.
# Needs $work (a scratch folder) and $me (the script's name for messages);
# $xvfb_screen (optional) is the screen's size, WIDTHxHEIGHT; sets $xvfb_pid, DISPLAY and XDG_CONFIG_HOME, and kills $app_pid and the server on exit.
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
# The window remembers its size and place there: keep the user's own out of it.
export XDG_CONFIG_HOME="$work/config"
# ... where the first start's hint counts as shown, so it stays out of the measurements.
mkdir -p "$XDG_CONFIG_HOME/pelmira" && : >"$XDG_CONFIG_HOME/pelmira/help-hint-shown"
