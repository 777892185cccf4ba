#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and runs it on its built-in demo setup.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DADRELON_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"
exec scripts/demo.sh "$build"
