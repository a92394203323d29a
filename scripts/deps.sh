#!/usr/bin/env bash
# Installs the Debian packages a step needs when they are missing.
# Usage: scripts/deps.sh build|test
set -euo pipefail

build=(build-essential cmake ninja-build qt6-base-dev libx11-dev fonts-liberation fonts-dejavu-core)
test=("${build[@]}" libgtest-dev libgmock-dev libbenchmark-dev indi-bin tzdata clang-14 libclang-rt-14-dev)

case "${1:-}" in
build) wanted=("${build[@]}") ;;
test) wanted=("${test[@]}") ;;
*) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
    dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run as root:  $line" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
