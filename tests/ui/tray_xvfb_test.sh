#!/usr/bin/env bash
# The program on a real X server (Xvfb) with a real tray host (trayer): the icon is embedded in
# the tray, its menu opens from it, and without a tray host the status window appears instead.
# Exit 77 (skipped) when Xvfb, trayer or xdotool is missing.
#
#   tray_xvfb_test.sh PROGRAM
set -uo pipefail
app=${1:?program}
for tool in Xvfb trayer xdotool; do
  command -v $tool >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done

work=$(mktemp -d -t adrelon-tray-test-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -s "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log" | tail -20; exit 1; }

# A free display number.
n=90
while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
export DISPLAY=:$n
Xvfb $DISPLAY -screen 0 1024x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# Visible windows of a process: "id x y width height" per line.
windows_of() {
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    echo "$w $X $Y $WIDTH $HEIGHT"
  done
}
# Waits until windows_of $1 satisfies the awk condition $2; prints the matching line.
wait_window() {
  for _ in $(seq 1 100); do
    line=$(windows_of "$1" | awk "$2" | head -1)
    [ -n "$line" ] && { echo "$line"; return 0; }
    sleep 0.1
  done
  return 1
}
start_app() {
  mkdir -p "$work/config-$1" "$work/run-$1"
  XDG_CONFIG_HOME="$work/config-$1" XDG_RUNTIME_DIR="$work/run-$1" DBUS_SESSION_BUS_ADDRESS=disabled: \
    ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  pids+=($app_pid)
}

# 1. With a tray host at the top right: the icon is a small window inside the tray's bar.
trayer --edge top --align right --widthtype request --height 28 >/dev/null 2>&1 &
trayer_pid=$!
pids+=($trayer_pid)
sleep 1
start_app tray
icon=$(wait_window $app_pid '$2 >= 900 && $3 < 28 && $4 <= 32 && $5 <= 32') || fail "no tray icon in the tray's bar"
echo "icon: $icon"
read -r _ x y w h <<<"$icon"

# 2. A right click on the icon opens the menu below it.
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 3
menu=$(wait_window $app_pid '$3 >= 10 && $4 > 100 && $5 > 100') || fail "the tray menu did not open"
echo "menu: $menu"
xdotool key Escape
kill $app_pid; wait $app_pid 2>/dev/null
kill $trayer_pid; wait $trayer_pid 2>/dev/null
sleep 0.5

# 3. No tray host: the status window carries the menu instead.
start_app window
window=$(wait_window $app_pid '$4 > 300 && $5 > 40') || fail "no status window without a tray"
echo "status window: $window"
name=$(xdotool getwindowname "${window%% *}")
[ "$name" = "Adrelon" ] || fail "the status window is called '$name'"
echo "ok"
