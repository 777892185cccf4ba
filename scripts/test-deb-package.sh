#!/usr/bin/env bash
# Makes the Debian package of a build with cpack, installs it with dpkg -i, checks what landed
# where and that the programs start, removes it with dpkg -r and checks that nothing is left.
# Exit 77 (skipped) without root or dpkg, or when a package "adrelon" is installed already.
#
#   scripts/test-deb-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
[ "$(id -u)" = 0 ] || { echo "skipped: installing a package needs root"; exit 77; }
command -v dpkg >/dev/null && command -v cpack >/dev/null || { echo "skipped: no dpkg or cpack"; exit 77; }
if dpkg-query -W -f='${Status}' adrelon 2>/dev/null | grep -q 'ok installed'; then
  echo "skipped: a package adrelon is installed on this machine; the test leaves it alone"
  exit 77
fi

work=$(mktemp -d -t adrelon-deb-XXXXXX)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then dpkg -r adrelon >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The test build's programs are large; an uncompressed package is made quickest.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -D CPACK_DEBIAN_COMPRESSION_TYPE=none >cpack.log 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/adrelon_*.deb)
echo "package: $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in unixodbc tdsodbc; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done

dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i"; }
installed=1
files=$(dpkg -L adrelon)
expected=(
  /usr/bin/adrelon-sync
  /usr/lib/adrelon/adrelon-sync
  /usr/lib/systemd/user/adrelon-sync.service
  /usr/share/doc/adrelon/README.md
)
if [ -e "$build/app/adrelon" ]; then
  expected+=(/usr/bin/adrelon /usr/lib/adrelon/adrelon /usr/share/applications/Adrelon.desktop
             /usr/share/icons/hicolor/scalable/apps/adrelon.svg /usr/lib/adrelon/Languages/Adrelon_en_GB.kdLang
             /usr/lib/adrelon/Skins/KALMIRODE.skinres)
  for size in 16 22 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/adrelon.png"); done
fi
for path in "${expected[@]}"; do
  [ -e "$path" ] || fail "$path is missing after dpkg -i"
done
version=$(/usr/bin/adrelon-sync --version)
[[ "$version" == "adrelon-sync "* ]] || fail "adrelon-sync --version printed: $version"
set +e
/usr/bin/adrelon-sync --once --settings "$work/none.ini" 2>/dev/null
code=$?
set -e
[ "$code" = 64 ] || fail "the installed adrelon-sync answered a missing settings file with $code"
grep -q '^ExecStart=/usr/bin/adrelon-sync$' /usr/lib/systemd/user/adrelon-sync.service || fail "unit's ExecStart"
if command -v systemd-analyze >/dev/null; then
  # Checks the unit's syntax and that ExecStart names an executable.
  systemd-analyze verify /usr/lib/systemd/user/adrelon-sync.service >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; fail "systemd-analyze verify"; }
fi
if [ -e /usr/share/applications/Adrelon.desktop ]; then
  grep -q '^Exec=/usr/bin/adrelon$' /usr/share/applications/Adrelon.desktop || fail "desktop entry's Exec"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate /usr/share/applications/Adrelon.desktop || fail "desktop-file-validate"
  fi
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
