#!/usr/bin/env bash
# Starts the installed desktop program on Qt's offscreen platform and on xcb (under Xvfb), with
# QT_DEBUG_PLUGINS=1 and strace, lets it come up, ends it with SIGTERM, and checks that every
# Qt plugin and every translation it loaded belongs to a package that the given package list
# (the .deb's Depends and Recommends) names.
#
#   scripts/check-loaded-files.sh PROGRAM "PACKAGE LIST"
#
# The program runs with a settings folder of its own; German, the default language, loads
# Qt's German translations.
set -euo pipefail
program=${1:?program}
list=${2:?package list}
work=$(mktemp -d -t adrelon-loaded-XXXXXX)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The packages of the list, without versions, alternatives' bars or architecture qualifiers.
allowed=" adrelon $(tr ',|' '\n\n' <<<"$list" | sed 's/(.*)//; s/:any//; s/[[:space:]]//g' | grep -v '^$' | tr '\n' ' ')"

# The user and system CPU time of process $1 in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null; }

# run PLATFORM: starts the program, waits until it has come up and is idle, ends it.
run() {
  local platform=$1 log=$work/$1
  mkdir -p "$log.home" "$log.runtime"
  chmod 700 "$log.runtime"
  HOME=$log.home XDG_CONFIG_HOME=$log.home/.config XDG_RUNTIME_DIR=$log.runtime QT_QPA_PLATFORM=$platform \
    QT_DEBUG_PLUGINS=1 DBUS_SESSION_BUS_ADDRESS=disabled: \
    strace -f -qq -e trace=openat -e status=successful -o "$log.strace" "$program" >"$log.out" 2>"$log.err" &
  local tracer=$! pid= previous= now= quiet=0
  for _ in $(seq 200); do
    pid=${pid:-$(pgrep -P "$tracer" || true)}
    if [ -n "$pid" ] && grep -q '/platforms/.*" loaded library' "$log.err"; then
      # Up when the CPU time has not moved for a second and a half.
      now=$(cpu_ticks "$pid")
      if [ -n "$now" ] && [ "$now" = "$previous" ]; then quiet=$((quiet + 1)); else quiet=0; fi
      previous=$now
      [ "$quiet" -ge 3 ] && break
    fi
    kill -0 "$tracer" 2>/dev/null || { cat "$log.err" >&2; fail "the program ended on $platform before it came up"; }
    sleep 0.5
  done
  [ "$quiet" -ge 3 ] || { tail -20 "$log.err" >&2; fail "the program did not come up on $platform"; }
  kill -TERM "$pid"
  local code=0
  wait "$tracer" || code=$?
  [ "$code" = 0 ] || { tail -20 "$log.err" >&2; fail "the program ended on $platform with $code after SIGTERM"; }
  # Plugins and translations, named by their path. Qt's xcb plugin also tries a system library
  # by name (libXcursor, for cursor themes) and goes on without it: not a file of ours to name.
  sed -n 's|.*"\(/[^"]*\)" loaded library$|\1|p' "$log.err" >"$log.files"
  sed -n 's/.*openat([^"]*"\([^"]*\.qm\)".*/\1/p' "$log.strace" >>"$log.files"
  grep -q '/platforms/.*'"$platform" "$log.files" || fail "no $platform platform plugin among the loaded files"
  grep -q '\.qm$' "$log.files" || fail "no Qt translation loaded on $platform"
}

run offscreen
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(cat "$work/display") run xcb

bad=0
for file in $(sort -u "$work"/*.files); do
  owner=$(dpkg -S "$(realpath "$file")" 2>/dev/null | head -1 | cut -d: -f1) || true
  if [ -z "$owner" ]; then
    echo "  $file: no package owns it" >&2
    bad=1
  elif [[ "$allowed" != *" $owner "* ]]; then
    echo "  $file: from $owner, which the package neither depends on nor recommends" >&2
    bad=1
  else
    echo "  $file ($owner)"
  fi
done
[ "$bad" = 0 ] || fail "files loaded from packages the .deb does not name"
echo "every Qt plugin and translation loaded comes from a package the .deb depends on or recommends"
