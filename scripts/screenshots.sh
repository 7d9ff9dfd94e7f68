#!/usr/bin/env bash
# Screenshots of the desktop program as a user sees it: a real X server
# (Xvfb) with a window manager (openbox), the windows placed as the program
# places them. scripts/screenshots.sh BUILD_DIR OUTPUT_DIR [PREFIX]
set -euo pipefail
build="${1:?build dir}"
out="${2:?output dir}"
prefix="${3:-}"
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/packages.txt)" >&2; exit 1; }
done
mkdir -p "$out"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>/tmp/quelvo-shots-display.$$ &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null || true; rm -f /tmp/quelvo-shots-display.$$' EXIT
for _ in $(seq 1 100); do [ -s /tmp/quelvo-shots-display.$$ ] && break; sleep 0.1; done
export DISPLAY=":$(cat /tmp/quelvo-shots-display.$$)"
openbox --sm-disable &
wm=$!
sleep 1
QT_QPA_PLATFORM=xcb "$build/tests/windows/render_windows" --screen "$out" "$prefix"
