#!/usr/bin/env bash
# Builds the Debian package as Debian would (scripts/build-deb.sh) and judges it as a packager
# does: lintian (every error and warning fails unless overridden with a written reason),
# appstreamcli and desktop-file-validate on the metadata, hardening-check on the programs,
# systemd-analyze on the units. Then installs it with dpkg -i, checks what landed where, that
# the programs answer --help and --version without a display, that the manual pages show, that
# every Qt plugin and translation the desktop program loads comes from a package the .deb
# depends on or recommends, removes it with dpkg -r and checks that nothing is left.
# Exit 77 (skipped) without root or dpkg, or when a package "adrelon" is installed already.
#
#   scripts/test-deb-package.sh [BUILD_DIR]      (default build/package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/package}
[ "$(id -u)" = 0 ] || { echo "skipped: installing a package needs root"; exit 77; }
command -v dpkg >/dev/null && command -v cpack >/dev/null || { echo "skipped: no dpkg or cpack"; exit 77; }
if dpkg-query -W -f='${Status}' adrelon 2>/dev/null | grep -q 'ok installed'; then
  echo "skipped: a package adrelon is installed on this machine; the test leaves it alone"
  exit 77
fi
for tool in lintian appstreamcli desktop-file-validate hardening-check systemd-analyze help2man strace xvfb-run man; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d -t adrelon-deb-XXXXXX)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then dpkg -r adrelon >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$root/scripts/build-deb.sh" "$build" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; fail "build-deb.sh"; }
build=$(cd "$build" && pwd)
deb=$(ls "$build"/adrelon_*.deb)
ddeb=$(ls "$build"/adrelon-dbgsym_*.ddeb)
echo "package: $(basename "$deb"), $(basename "$ddeb")"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for dep in unixodbc tdsodbc; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
for rec in qt6-translations-l10n qt6-wayland; do
  [[ "$recommends" == *"$rec"* ]] || fail "Recommends lacks $rec: $recommends"
done

# --- as a packager judges it, before installing ---
# Each override carries its reason in the comment line above it.
awk '/^#/ { reason = 1; next } /^[^#[:space:]]/ { if (!reason) { print; bad = 1 } reason = 0 } END { exit bad }' \
  "$root/packaging/lintian-overrides" || fail "a lintian override above has no reason (a comment line before it)"
lintian --fail-on error,warning --display-level '>=warning' --show-overrides "$deb" "$ddeb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian"; }
grep -v '^N:\|running with root privileges' "$work/lintian.log" || true
echo "lintian: no error or warning"

dpkg-deb -x "$deb" "$work/tree"
dpkg-deb -x "$ddeb" "$work/dbgsym"
# Control-flow protection marks a program only when every object linked into it is marked;
# where the C library's start file is not (Debian 12), no program is, whatever its flags.
hardening=()
if ! readelf -n "$(gcc -print-file-name=Scrt1.o)" 2>/dev/null | grep -q 'IBT'; then
  hardening+=(--nocfprotection)
  echo "hardening-check: control-flow protection not required, the C library's Scrt1.o is not marked"
fi
for program in adrelon adrelon-sync; do
  file=$work/tree/usr/lib/adrelon/$program
  [ -f "$file" ] || continue
  # Stripped, with the symbols in the debug package under its build id.
  readelf -S "$file" | grep -q '\.debug_info' && fail "$program is not stripped"
  id=$(readelf -n "$file" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
  [ -f "$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "no debug symbols of $program (build id $id)"
  hardening-check "${hardening[@]}" "$file" >"$work/hardening.log" 2>&1 || { cat "$work/hardening.log" >&2; fail "hardening-check $program"; }
done
echo "programs stripped, debug symbols in $(basename "$ddeb"), hardening-check passes"

metainfo=$work/tree/usr/share/metainfo/io.github.adrelon.Adrelon.metainfo.xml
desktop=$work/tree/usr/share/applications/io.github.adrelon.Adrelon.desktop
if [ -e "$metainfo" ]; then
  # Fails on errors and warnings; without network, as the screenshots are published elsewhere.
  appstreamcli validate --no-net --explain "$metainfo" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
  echo "AppStream metadata and desktop entry valid"
fi

# The units: syntax, the programs they name, and the sandbox's exposure figure (below 5).
mkdir -p "$work/units" "$work/runtime"
chmod 700 "$work/runtime"
sed "s#/usr/bin/#$work/tree/usr/bin/#" "$work/tree/usr/lib/systemd/user/adrelon-sync.service" >"$work/units/adrelon-sync.service"
sed "s#/usr/bin/#$work/tree/usr/bin/#" "$work/tree/usr/lib/systemd/system/adrelon-sync@.service" >"$work/units/adrelon-sync@check.service"
exposure() { sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p' "$1"; }
(cd "$work/units" && XDG_RUNTIME_DIR=$work/runtime systemd-analyze security --offline=true --user \
  ./adrelon-sync.service >"$work/security-user.log" 2>&1) || { cat "$work/security-user.log" >&2; fail "systemd-analyze security (user unit)"; }
(cd "$work/units" && systemd-analyze security --offline=true ./adrelon-sync@check.service >"$work/security-system.log" 2>&1) ||
  { cat "$work/security-system.log" >&2; fail "systemd-analyze security (system unit)"; }
user_figure=$(exposure "$work/security-user.log")
system_figure=$(exposure "$work/security-system.log")
awk -v u="$user_figure" -v s="$system_figure" 'BEGIN { exit !(u != "" && s != "" && u < 5 && s < 5) }' ||
  fail "exposure of the units: user $user_figure, system $system_figure (must be below 5)"
echo "systemd-analyze security: user unit $user_figure, system unit $system_figure"

# --- installed ---
dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i"; }
installed=1
files=$(dpkg -L adrelon)
expected=(
  /usr/bin/adrelon-sync
  /usr/lib/adrelon/adrelon-sync
  /usr/lib/systemd/user/adrelon-sync.service
  /usr/lib/systemd/system/adrelon-sync@.service
  /usr/share/man/man1/adrelon-sync.1.gz
  /usr/share/doc/adrelon/README.md
  /usr/share/doc/adrelon/copyright
  /usr/share/doc/adrelon/changelog.gz
)
gui=0
if dpkg -L adrelon | grep -q '^/usr/lib/adrelon/adrelon$'; then
  gui=1
  expected+=(/usr/bin/adrelon /usr/lib/adrelon/adrelon /usr/share/applications/io.github.adrelon.Adrelon.desktop
             /usr/share/metainfo/io.github.adrelon.Adrelon.metainfo.xml /usr/share/man/man1/adrelon.1.gz
             /usr/share/icons/hicolor/scalable/apps/adrelon.svg /usr/lib/adrelon/Languages/Adrelon_en_GB.kdLang
             /usr/lib/adrelon/Skins/KALMIRODE.skinres)
  for size in 16 22 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/adrelon.png"); done
fi
for path in "${expected[@]}"; do
  [ -e "$path" ] || fail "$path is missing after dpkg -i"
done

# One version: the package's, in both --version answers. Both programs answer --help and
# --version on standard output without a display and without starting.
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
programs=(adrelon-sync)
[ "$gui" = 1 ] && programs+=(adrelon)
for program in "${programs[@]}"; do
  answer=$("${headless[@]}" timeout 20 "/usr/bin/$program" --version) || fail "$program --version exited with $?"
  [ "$answer" = "$program $version" ] || fail "$program --version printed \"$answer\", the package is $version"
  "${headless[@]}" timeout 20 "/usr/bin/$program" --help >"$work/help.txt" || fail "$program --help exited with $?"
  grep -q "^Usage: $program " "$work/help.txt" || fail "$program --help printed: $(cat "$work/help.txt")"
  # The manual page, as man finds it.
  [ "$(man -w "$program")" = "/usr/share/man/man1/$program.1.gz" ] || fail "man -w $program: $(man -w "$program" 2>&1)"
  MANWIDTH=80 man -P cat "$program" 2>"$work/man.err" | grep -q '^EXIT STATUS' ||
    fail "man $program shows no EXIT STATUS section: $(cat "$work/man.err")"
  [ -s "$work/man.err" ] && fail "man $program: $(cat "$work/man.err")"
done
echo "--help, --version and the manual pages of ${programs[*]}: version $version"

set +e
/usr/bin/adrelon-sync --once --settings "$work/none.ini" 2>/dev/null
code=$?
set -e
[ "$code" = 64 ] || fail "the installed adrelon-sync answered a missing settings file with $code"
grep -q '^ExecStart=/usr/bin/adrelon-sync$' /usr/lib/systemd/user/adrelon-sync.service || fail "unit's ExecStart"
# Syntax, the executables and the manual page the units name.
cp /usr/lib/systemd/system/adrelon-sync@.service "$work/units/adrelon-sync@verify.service"
(XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user /usr/lib/systemd/user/adrelon-sync.service &&
  systemd-analyze verify "$work/units/adrelon-sync@verify.service") >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log" >&2; fail "systemd-analyze verify"; }
# A real run's system calls, sockets, mappings and writes held against each unit's sandbox
# (the test needs no user or system manager).
for unit in /usr/lib/systemd/user/adrelon-sync.service /usr/lib/systemd/system/adrelon-sync@.service; do
  "$root/scripts/check-unit-sandbox.sh" "$unit" /usr/lib/adrelon/adrelon-sync || fail "check-unit-sandbox.sh $unit"
done
if [ "$gui" = 1 ]; then
  grep -q '^Exec=/usr/bin/adrelon$' /usr/share/applications/io.github.adrelon.Adrelon.desktop || fail "desktop entry's Exec"
  "$root/scripts/check-loaded-files.sh" /usr/bin/adrelon "$depends, $recommends" || fail "check-loaded-files.sh"
fi

dpkg -r adrelon >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "dpkg -r"; }
installed=0
if dpkg-query -W -f='${Status}' adrelon 2>/dev/null | grep -q 'ok installed'; then fail "still installed"; fi
while IFS= read -r path; do
  [ -z "$path" ] || [ -d "$path" ] && continue
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after dpkg -r"
done <<<"$files"
[ ! -e /usr/lib/adrelon ] || fail "/usr/lib/adrelon is left after dpkg -r"
echo "the package installs and removes cleanly"
