#!/usr/bin/env bash
# Builds Pelicar and starts the gateway. Without a display it runs headless and
# prints the activity log to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELICAR_BENCH=OFF
cmake --build "$build" --target pelicar
export PELICAR_HOME=${PELICAR_HOME:-$PWD/$build/demo}
mkdir -p "$PELICAR_HOME"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
echo "Pelicar program folder: $PELICAR_HOME"
exec "$build/src/pelicar"
