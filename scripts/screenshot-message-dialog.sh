#!/bin/sh
# Screenshots of the unexpected-error dialog with its details open, in German and English,
# under Xvfb: /tmp/msgdlg-de.png and /tmp/msgdlg-en.png (folder: $1, default /tmp).
# Needs Xvfb, xdotool, xwd and netpbm, and the target ui_message_dialog_shot built in build/dev.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/shot-lib.sh"
shot="$root/build/dev/tests/ui/ui_message_dialog_shot"
out=${1:-/tmp}
display=:88
Xvfb $display -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb' EXIT
sleep 1
for lang in de en; do
    case $lang in
    de) file="$root/app/languages/Adrelon_de_DE.kdLang" ;;
    en) file="$root/app/languages/Adrelon_en_GB.kdLang" ;;
    esac
    # leaks of the system libraries behind xcb are not ours
    ASAN_OPTIONS=detect_leaks=0 DISPLAY=$display QT_QPA_PLATFORM=xcb "$shot" "$file" 4000 &
    app=$!
    # The dialog carries the program's title; taken by its own id (a root picture shows it black).
    id=$(DISPLAY=$display shot_window '^Adrelon$') || exit 1
    sleep 0.5
    DISPLAY=$display shot_save "$id" "$out/msgdlg-$lang.png" || exit 1
    wait $app
    echo "$out/msgdlg-$lang.png"
done
