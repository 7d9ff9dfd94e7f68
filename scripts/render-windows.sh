#!/usr/bin/env bash
# Renders every window of the desktop program offscreen to PNG files
# (default: docs/), for the README and for review.
#   scripts/render-windows.sh [BUILD_DIR] [OUTPUT_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
out="${2:-$root/docs}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja
fi
cmake --build "$build" --target render_windows
QT_QPA_PLATFORM=offscreen "$build/tests/windows/render_windows" "$out"
