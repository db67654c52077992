#!/usr/bin/env bash
# Builds Pelicar with warnings as errors and runs every test with ctest.
# Usage: scripts/test.sh [extra cmake arguments]   (BUILD_DIR picks the folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELICAR_WERROR=ON "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}
