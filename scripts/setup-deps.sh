#!/usr/bin/env bash
# Installs every Debian package the project needs (build, run, tests, benchmarks,
# simulators), skipping those already installed. Works as root or through sudo.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  # libraries
  qt6-base-dev libxcb1-dev libsecret-1-dev libcurl4-openssl-dev libssl-dev zlib1g-dev
  libxml2-dev unixodbc-dev unixodbc tdsodbc libcrypto++-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth python3 openssl
  freetds-bin idn2 libc-bin dbus-daemon
  # the keyring tests: a Secret Service on a private session bus, and a look at what it stores
  gnome-keyring libsecret-tools dbus-bin
  # the end-to-end benchmark measures the program with GNU time and counts its flushes with perf
  time linux-perf
  # screenshots under Xvfb: a tray host, X window dumps and their conversion to PNG
  trayer x11-apps netpbm xdotool
  # the Debian package: manual pages from --help, build flags and debug symbols; the package
  # test's checks (lintian, AppStream, desktop entry, hardening, units) and its record of the
  # files the program loads
  help2man dpkg-dev binutils file lintian appstream desktop-file-utils devscripts systemd man-db
  strace procps
  # the program's SVG images and the German texts of Qt's own widgets
  qt6-svg-dev qt6-translations-l10n
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
