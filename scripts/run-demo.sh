#!/usr/bin/env bash
# Installs what is missing, builds the programs (Release) and starts the demo: the desktop
# program with synchronisation active when a display is available, otherwise two runs of
# adrelon-sync. Arguments go to scripts/demo.sh (--headless: the command-line path).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DADRELON_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)" --target adrelon-sync $([ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && echo adrelon)
exec scripts/demo.sh "$build" "$@"
