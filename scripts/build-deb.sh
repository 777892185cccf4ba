#!/usr/bin/env bash
# Builds the Debian package as Debian builds one: the compiler and linker flags of
# dpkg-buildflags with every hardening feature (fortify, stack protector, relro, now, PIE,
# stack clash and control-flow protection),
# no tests, stripped programs with their debug symbols in adrelon-dbgsym. Extra arguments go
# to cmake, e.g. -DADRELON_MAINTAINER="Name <user@example.org>".
#
#   scripts/build-deb.sh [BUILD_DIR] [CMAKE_ARG]...      (default build/package)
#
# Leaves adrelon_VERSION_ARCH.deb and adrelon-dbgsym_VERSION_ARCH.ddeb in BUILD_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/package}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)

# Debian 12's dpkg-buildflags lacks stack clash protection and, on x86, control-flow
# protection, which later releases add and hardening-check asks for: added where missing.
append=-DNDEBUG
features=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --query-features hardening)
grep -q '^Feature: stackclash' <<<"$features" || append+=" -fstack-clash-protection"
if ! grep -q '^Feature: branch' <<<"$features"; then
  case $(dpkg-architecture -qDEB_HOST_ARCH_CPU) in amd64 | i386) append+=" -fcf-protection" ;; esac
fi
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_APPEND="$append" \
  DEB_CXXFLAGS_MAINT_APPEND="$append" dpkg-buildflags --export=sh)"
# CMake reads CFLAGS, CXXFLAGS and LDFLAGS, not CPPFLAGS (which holds _FORTIFY_SOURCE).
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
# Flags are read when a build folder is first configured: start afresh when they changed.
flags="$CXXFLAGS | $LDFLAGS"
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/.buildflags" 2>/dev/null)" != "$flags" ]; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DADRELON_BUILD_TESTS=OFF "$@" >"$build/configure.log" ||
  { cat "$build/configure.log" >&2; exit 1; }
printf '%s' "$flags" >"$build/.buildflags"
cmake --build "$build" --parallel "$(nproc)"
rm -f "$build"/adrelon_*.deb "$build"/adrelon-dbgsym_*.ddeb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }

# cpack's debug package lists its files in md5sums by their paths in the build folder; it is
# rebuilt with the installed paths and, as dh_strip makes it, a documentation link to the
# package it belongs to (whose copyright and changelog it shares).
ddeb=$(ls "$build"/adrelon-dbgsym_*.ddeb)
tree=$build/dbgsym-tree
rm -rf "$tree"
dpkg-deb -R "$ddeb" "$tree"
find "$tree/usr" -type f -exec chmod 0644 {} +
(cd "$tree" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
mkdir -p "$tree/usr/share/doc"
ln -s adrelon "$tree/usr/share/doc/adrelon-dbgsym"
dpkg-deb --root-owner-group -Zxz --build "$tree" "$ddeb" >/dev/null
rm -rf "$tree"
ls "$build"/adrelon_*.deb "$build"/adrelon-dbgsym_*.ddeb
