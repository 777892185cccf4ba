#!/usr/bin/env bash
# Installs what is missing, checks that no library includes a layer above it, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test through CTest; builds,
# checks, installs and removes the Debian package (scripts/test-deb-package.sh); then builds
# with ThreadSanitizer and runs the C++ tests and the end-to-end tests again, for the code
# that shares data between threads.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
python3 scripts/check-layers.py
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DADRELON_SANITIZE=ON -DADRELON_BUILD_TESTS=ON
cmake --build "$build" --parallel "$(nproc)"
# LeakSanitizer crashes at exit on the dynamic TLS it tracks for the ODBC driver's TLS library
# (loaded by unixODBC at run time); without that tracking it still checks every heap block.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
# GIO keeps per-thread state of the keyring's worker threads: scripts/lsan-suppressions.txt.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"

# The Debian package, built as Debian builds one (its own folder, no sanitizers), judged by
# lintian, appstreamcli, desktop-file-validate, hardening-check and systemd-analyze, installed
# and removed. Skipped (77) without root.
if [ $# -eq 0 ]; then
  scripts/test-deb-package.sh build/package || [ $? = 77 ]
fi

tsan=build/test-tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DADRELON_SANITIZE_THREAD=ON -DADRELON_BUILD_TESTS=ON \
  -DADRELON_BUILD_GUI=OFF -DADRELON_TEST_DIRS="common;rpc;rpc_transport;rpc_clients;api;erp;sync;e2e"
cmake --build "$tsan" --parallel "$(nproc)"
# GLib and libsecret (the keyring) are not instrumented: scripts/tsan-suppressions.txt.
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt} \
  ctest --test-dir "$tsan" --output-on-failure --parallel "$(nproc)" --timeout 600 --exclude-regex fuzz "$@"
