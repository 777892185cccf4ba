# Helpers of the screenshot scripts (sourced): find the window a shot means, take it, and
# refuse a shot that shows nothing. DISPLAY must be set.

# Prints the id of a mapped window whose title matches the pattern (an xdotool regular
# expression) once xdotool sees it, waiting up to ten seconds; fails otherwise.
shot_window() {
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "screenshot: no mapped window titled \"$1\"" >&2
    return 1
}

# Saves window $1 (an id, or "root" for the whole screen) as the PNG $2; fails when the
# picture is black or a single colour. Qt's modal boxes show black in a root picture of
# Xvfb, so a dialog is taken by its own id.
shot_save() {
    pnm=$(mktemp)
    if [ "$1" = root ]; then xwd -root -silent; else xwd -id "$1" -silent; fi | xwdtopnm 2>/dev/null >"$pnm"
    if ! python3 - "$pnm" <<'CHECK'
import sys
data = open(sys.argv[1], "rb").read()
fields, pos = [], 0
while len(fields) < 4:  # magic, width, height, maximum
    while data[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
pixels = data[pos + 1:]
sys.exit(0 if pixels and max(pixels) > 32 and len(set(pixels[::97])) > 4 else 1)
CHECK
    then
        rm -f "$pnm"
        echo "screenshot: the shot $2 is black" >&2
        return 1
    fi
    pnmtopng <"$pnm" >"$2"
    rm -f "$pnm"
}
