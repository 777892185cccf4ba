#!/bin/sh
# Screenshots of the settings window under Xvfb, in German and English: the four pages (with
# the full toolbar), the group tree filled from gwsim, the last-run box with waiting records
# (light and dark), the wait overlay of a connection test
# that never ends, the question before the reset, fonts at 150 % and "Kein Theme" on a dark
# desktop palette. Files: settings-<shot>-<de|en>.png in $1 (default /tmp); $2 is the build
# folder (default build/dev). Each shot is taken of its own window (xwd -id), only once
# xdotool sees that window mapped, and a black shot fails. Needs Xvfb, xdotool, xwd and
# netpbm, Python for tools/gwsim, and the target ui_settings_window_shot built.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/shot-lib.sh"
shot="${2:-$root/build/dev}/tests/ui/ui_settings_window_shot"
out=${1:-/tmp}
mkdir -p "$out"
display=:89
work=$(mktemp -d)
Xvfb $display -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
python3 "$root/tools/gwsim" serve --store "$work/gw.sqlite" --state-file "$work/gw.json" >"$work/gw.out" 2>&1 &
gwsim=$!
# A port that accepts and never answers, for the overlay.
python3 -c 'import socket,sys,time
s=socket.socket(); s.bind(("127.0.0.1",0)); s.listen(8); print(s.getsockname()[1], flush=True); time.sleep(3600)' \
    >"$work/silent.out" &
silent=$!
trap 'kill $xvfb $gwsim $silent 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q '"rpcp"' "$work/gw.out" 2>/dev/null && [ -s "$work/silent.out" ] && break; sleep 0.1; done
rpcp=$(sed -n 's/.*"rpcp": \([0-9]*\).*/\1/p' "$work/gw.out" | head -n 1)
silentport=$(head -n 1 "$work/silent.out")
[ -n "$rpcp" ] || { echo "gwsim did not start:" >&2; cat "$work/gw.out" >&2; exit 1; }
for lang in de en; do
    case $lang in
    de) file="$root/app/languages/Adrelon_de_DE.kdLang" ;;
    en) file="$root/app/languages/Adrelon_en_GB.kdLang" ;;
    esac
    case $lang in
    de) settings="Einstellungen für Adrelon" ;;
    en) settings="Settings for Adrelon" ;;
    esac
    for shot_case in 0:general 1:erp 2:server 3:groups overlay:overlay reset:reset 0:large:large 3:dark:dark \
        2:dark-server:dark lastrun:lastrun lastrun:dark-lastrun:dark; do
        page=${shot_case%%:*}
        rest=${shot_case#*:}
        name=${rest%%:*}
        look=""
        [ "$rest" != "$name" ] && look=${rest#*:}
        port=$rpcp
        [ "$page" = overlay ] && port=$silentport
        # The window the shot means, by its title: the question carries the program's title.
        title=$settings
        [ "$page" = reset ] && title=Adrelon
        rm -rf "$work/config"
        # leaks of the system libraries behind xcb are not ours
        XDG_CONFIG_HOME="$work/config" ASAN_OPTIONS=detect_leaks=0 DISPLAY=$display QT_QPA_PLATFORM=xcb \
            "$shot" "$file" "$page" "$port" 8000 $look >"$work/shot.out" 2>"$work/shot.err" &
        app=$!
        for _ in $(seq 600); do grep -q '^WINDOW' "$work/shot.out" && break; sleep 0.05; done
        id=$(sed -n 's/^WINDOW //p' "$work/shot.out")
        if [ -z "$id" ]; then echo "no window for $name ($lang):" >&2; cat "$work/shot.err" >&2; exit 1; fi
        # The window the shot means must be mapped (the id it printed among those titled so).
        mapped=""
        for _ in $(seq 50); do
            DISPLAY=$display xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | grep -qx "$id" &&
                { mapped=yes; break; }
            sleep 0.1
        done
        if [ -z "$mapped" ]; then echo "the window \"$title\" for $name ($lang) is not mapped" >&2; exit 1; fi
        DISPLAY=$display shot_save "$id" "$out/settings-$name-$lang.png" || exit 1
        kill $app 2>/dev/null || true
        wait $app 2>/dev/null || true
        echo "$out/settings-$name-$lang.png"
    done
done
