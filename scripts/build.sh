#!/usr/bin/env bash
# Configures and builds one build tree: build.sh DIR [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; shift
werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
# A compiler cache, where one is installed, makes a rebuild of an unchanged
# tree (a second build type, a fresh clone) take seconds.
if command -v ccache >/dev/null && [[ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]]; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
fi
cmake -S "$root" -B "$dir" -G Ninja -DQUELVO_WERROR="$werror" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
