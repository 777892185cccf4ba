#!/usr/bin/env bash
# Screenshots of the desktop program under Xvfb with a tray host (trayer), against erpsim and
# gwsim, in German and English. Saves <shot>-<de|en>.png into OUT_DIR:
#   tray-menu, tray-menu-language, tray-menu-design  the tray menu and its submenus
#   popup-run                                       the status popup during a run
#   popup-error                                     the status popup with a record's error
#   about                                           the about box
#   message-details                                 the unexpected-error dialog, details open
#   status-window                                   without a tray host: the status window
#   popup-sni-top, popup-sni-bottom, popup-sni-large  a StatusNotifierItem host: the popup
#                                                   beside a click on a top and a bottom panel,
#                                                   and at 150 % (whole screen)
#   icons.png                                       every image at 16/22/24/32 px and doubled,
#                                                   on a light and a dark panel
#   settings-<page>                                 the settings window's pages, the group tree
#                                                   and the wait overlay (screenshot-settings.sh)
#
#   scripts/screenshot.sh [OUT_DIR] [BUILD_DIR]     (defaults: /tmp/adrelon-shots, build/dev)
#
# Needs Xvfb, trayer, xdotool, xwd and netpbm (scripts/setup-deps.sh) and the targets adrelon
# adrelon-sync, ui_icon_sheet and ui_settings_window_shot built. A new shot is one more call of the steps below: take_shot NAME after
# bringing the window up with xdotool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/shot-lib.sh"
out=$(mkdir -p "${1:-/tmp/adrelon-shots}" && cd "${1:-/tmp/adrelon-shots}" && pwd)
build=$(cd "${2:-$root/build/dev}" && pwd)
app="$build/app/adrelon"
sync_bin="$build/cli/adrelon-sync"
sheet_bin="$build/tests/ui/ui_icon_sheet"
sni_watcher_bin="$build/tests/ui/ui_sni_watcher" # optional: the StatusNotifierItem shots
for need in "$app" "$sync_bin" "$sheet_bin"; do [ -x "$need" ] || { echo "screenshot: $need is missing; build it first" >&2; exit 1; }; done
for tool in Xvfb trayer xdotool xwd xwdtopnm pnmtopng; do
  command -v $tool >/dev/null || { echo "screenshot: $tool is missing (scripts/setup-deps.sh)" >&2; exit 1; }
done

width=1024 height=600
display=:${ADRELON_SHOT_DISPLAY:-78}
work=$(mktemp -d -t adrelon-shots-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$root"

wait_for() { for _ in $(seq 1 200); do [ -s "$1" ] && return 0; sleep 0.1; done; echo "screenshot: $2 did not start" >&2; exit 1; }
json_field() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval("d"+sys.argv[2]))' "$1" "$2"; }

Xvfb $display -screen 0 ${width}x${height}x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1
trayer --edge top --align right --widthtype request --height 28 --tint 0x333333 --transparent false \
  >/dev/null 2>&1 &
trayer_pid=$!
pids+=($trayer_pid)

# The simulators: each new contact takes a moment, so that a run can be caught in the act.
python3 tools/erpsim generate --db "$work/erp.sqlite" --customers 120 --suppliers 15 --seed 7 >/dev/null
python3 tools/erpsim serve --db "$work/erp.sqlite" --password shot-erp --state-file "$work/erp.json" >/dev/null &
pids+=($!)
python3 tools/gwsim serve --store "$work/gw.sqlite" --state-file "$work/gw.json" \
  --fault "delay method=RpcItems.New seconds=0.3" >/dev/null &
pids+=($!)
wait_for "$work/erp.json" erpsim
wait_for "$work/gw.json" gwsim
gwctl() { python3 tools/gwsim ctl --state-file "$work/gw.json" "$@" >/dev/null; }

# Where trayer puts the first icon: the right end of its bar at the top.
icon_x=$((width - 12)) icon_y=14
# take_shot NAME [DELAY] [TITLE] [root]: with a title, only once that window is mapped, and of
# that window by its own id (a root picture shows Qt's modal boxes black), or of the screen
# with "root"; without a title (the tray menus), the screen once a window of the program is
# mapped. A black shot fails.
take_shot() {
  sleep "${2:-1}"
  local id=root
  if [ -n "${3:-}" ]; then
    id=$(shot_window "$3") || exit 1
    [ "${4:-}" = root ] && id=root
  else
    xdotool search --onlyvisible --class adrelon >/dev/null 2>&1 ||
      { echo "screenshot: no window of the program is mapped for $1" >&2; exit 1; }
  fi
  shot_save "$id" "$out/$1-$lang.png" || exit 1
  echo "$out/$1-$lang.png"
}
# The entry of the open tray menu with this text, clicked through the keyboard: n times Down.
menu_entry() { xdotool mousemove $icon_x $icon_y click 3; sleep 0.8; for _ in $(seq 1 "$1"); do xdotool key Down; done; xdotool key Return; }

settings_for() { # $1: folder, $2: locale, $3: extra lines
  mkdir -p -m 0700 "$1/KALMIRODE"
  cat >"$1/KALMIRODE/Adrelon.ini" <<INI
[Global]
BlockSize=0
Interval=1
LanguageLocale=$2
[Database]
Host=127.0.0.1
Port=$(json_field "$work/erp.json" '["port"]')
Database=eazybusiness
Username=sa
Encryption=off
[Connection]
Host=127.0.0.1
Port=$(json_field "$work/gw.json" '["rpcp"]')
ProtocolKind=0
UseEncryption=0
Username=demo
$3
INI
  echo shot-erp | "$sync_bin" --set-password database --settings "$1/KALMIRODE/Adrelon.ini"
  echo demo | "$sync_bin" --set-password server --settings "$1/KALMIRODE/Adrelon.ini"
}

start_app() { # $1: config folder
  # no session bus: the passwords come from the settings file; leaks of the X libraries are not ours
  XDG_CONFIG_HOME="$1" DBUS_SESSION_BUS_ADDRESS=disabled: ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
    "$app" >"$work/app-$lang.log" 2>&1 &
  app_pid=$!
  sleep 4
}
stop_app() { kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; }

for lang in de en; do
  case $lang in de) locale=de_DE ;; en) locale=en_GB ;; esac
  config="$work/config-$lang"
  settings_for "$config" $locale ""
  start_app "$config"

  xdotool mousemove $icon_x $icon_y click 3
  take_shot tray-menu
  xdotool key Down Down Down           # "Sprache"
  xdotool key Right
  take_shot tray-menu-language
  xdotool key Left Down Right          # "Design"
  take_shot tray-menu-design
  xdotool key Escape Escape Escape
  sleep 1

  menu_entry 5                         # "Info"
  case $lang in de) about=Info ;; en) about=About ;; esac
  take_shot about 2.5 "^$about\$"
  xdotool key Return
  sleep 0.5

  menu_entry 1                         # "Aktiv": a run starts at once
  sleep 3
  # A record's message may be up: the first click takes it away, the next opens the status.
  if xdotool search --onlyvisible --name '^Adrelon Status$' >/dev/null 2>&1; then
    xdotool mousemove $icon_x $icon_y click 1
    sleep 1.5
  fi
  xdotool mousemove $icon_x $icon_y click 1
  take_shot popup-run 2 '^Adrelon Status$' root
  xdotool mousemove $icon_x $icon_y click 1
  # A record the server refuses: its error comes up on the popup's message page.
  gwctl fault error method=RpcItems.New code=1300 times=2 "message=Der Kontakt konnte nicht gespeichert werden."
  take_shot popup-error 2.5 '^Adrelon Status$' root
  menu_entry 1                         # "Aktiv" off again
  sleep 1
  stop_app

  # A stored password that cannot be decoded: the start shows the error dialog; its details
  # are opened with the keyboard (the toggle comes before the OK button).
  config="$work/config-$lang-broken"
  settings_for "$config" $locale ""
  python3 - "$config/KALMIRODE/Adrelon.ini" <<'PY'
import sys
path = sys.argv[1]
lines = open(path, encoding="utf-8").read().splitlines()
out, section = [], ""
for line in lines:
    if line.startswith("["): section = line
    if section == "[Connection]" and line.startswith("Password="): line = "Password=@@@@ not an encoded password @@@@"
    out.append(line)
open(path, "w", encoding="utf-8").write("\n".join(out) + "\n")
PY
  start_app "$config"
  xdotool key shift+Tab space
  take_shot message-details 1.5 '^Adrelon$'
  xdotool key Return
  stop_app
done

# Without a tray host: the status window with the menu button.
kill $trayer_pid; wait $trayer_pid 2>/dev/null || true
for lang in de en; do
  config="$work/config-$lang"
  start_app "$config"
  take_shot status-window 1 '^Adrelon$' root
  stop_app
done

# A StatusNotifierItem host (as the panels of KDE, GNOME and Xfce are): no icon geometry, only
# the point clicked. Activate at a top panel and at a bottom panel; the second also with fonts
# at 150 %. The shots are of the screen, to show where the popup sits.
if [ -x "$sni_watcher_bin" ]; then
  dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
  pids+=($!)
  wait_for "$work/bus" dbus-daemon
  export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
  "$sni_watcher_bin" >"$work/watcher.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q READY "$work/watcher.out" && break; sleep 0.1; done
  sni_item() {
    gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems |
      python3 -c 'import re,sys; m=re.findall(r"[\x27\"]([^\x27\"]+)[\x27\"]", sys.stdin.read()); print(m[0] if m else "")'
  }
  sni_activate() { # $1 $2: the point clicked
    local item service path
    item=$(sni_item)
    [ -n "$item" ] || { echo "screenshot: no StatusNotifierItem registered" >&2; exit 1; }
    service=${item%%/*} path=/${item#*/}
    xdotool mousemove "$1" "$2"
    gdbus call --session --dest "$service" --object-path "$path" --method org.kde.StatusNotifierItem.Activate "$1" "$2" >/dev/null
  }
  for lang in de en; do
    config="$work/config-$lang"
    XDG_CONFIG_HOME="$config" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb "$app" >"$work/app-sni-$lang.log" 2>&1 &
    app_pid=$!
    for _ in $(seq 1 100); do [ -n "$(sni_item)" ] && break; sleep 0.1; done
    sni_activate $((width - 120)) 6
    take_shot popup-sni-top 2 '^Adrelon Status$' root
    sleep 1.5
    sni_activate $((width - 120)) 6
    sleep 1.5
    sni_activate 300 $((height - 6))
    take_shot popup-sni-bottom 2 '^Adrelon Status$' root
    stop_app
  done
  lang=de
  config="$work/config-$lang"
  XDG_CONFIG_HOME="$config" QT_SCALE_FACTOR=1.5 ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb "$app" \
    >"$work/app-sni-large.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 1 100); do [ -n "$(sni_item)" ] && break; sleep 0.1; done
  sni_activate $((width - 120)) 6
  take_shot popup-sni-large 2 '^Adrelon Status$' root
  stop_app
  unset DBUS_SESSION_BUS_ADDRESS
fi

QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$sheet_bin" "$out/icons.png" 2>/dev/null
echo "$out/icons.png"

# The settings window: its four pages, the group tree and the wait overlay.
"$root/scripts/screenshot-settings.sh" "$out" "$build"
