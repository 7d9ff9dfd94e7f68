#!/usr/bin/env bash
# Installs every Debian package from scripts/packages.txt that is missing.
# Idempotent: when everything is there it only asks dpkg and returns.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lists=("$here/packages.txt")
if [[ "${1:-}" == "--with" ]]; then
    shift
    for extra in "$@"; do lists+=("$here/$extra"); done
fi

wanted=$(sed -e 's/#.*//' "${lists[@]}" | awk 'NF { print $1 }' | sort -u)
missing=()
for pkg in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "bootstrap: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
echo "bootstrap: installing missing Debian packages: ${missing[*]}"
echo "bootstrap: running: ${sudo[*]} apt-get update && ${sudo[*]} apt-get install -y --no-install-recommends ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
