#!/usr/bin/env bash
# Sets up everything, builds and starts Quelvo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
./scripts/bootstrap.sh
./scripts/build.sh build
exec ./build/src/windows/quelvo "$@"
