#!/usr/bin/env bash
# Builds the Debian package quelvo_<version>_<arch>.deb from a build tree.
#   scripts/package.sh [BUILD_DIR] [OUTPUT_DIR]
# BUILD_DIR (default: build) is configured first when it is not yet, without
# the tests or benchmarks; OUTPUT_DIR defaults to BUILD_DIR/package. Prints
# the package's path on its last line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
out="${2:-$build/package}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DQUELVO_BUILD_TESTS=OFF -DQUELVO_BUILD_BENCH=OFF >/dev/null
elif [[ ! -f "$build/CPackConfig.cmake" ]]; then
    # A tree configured before packaging was set up: its options stay.
    cmake "$build" >/dev/null
fi
# cpack installs from the tree; build it first so a compile error shows here.
cmake --build "$build" -j "$(nproc)"
mkdir -p "$out"
rm -f "$out"/quelvo_*.deb
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out.log" 2>&1 || {
    cat "$out.log" >&2
    exit 1
}
deb=$(ls "$out"/quelvo_*.deb)
echo "$deb"
