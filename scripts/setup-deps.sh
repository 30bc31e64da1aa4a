#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Usage: scripts/setup-deps.sh [build|test]
set -euo pipefail
packages=(cmake make g++ pkg-config)
if [ "${1:-test}" = test ]; then
  # dpkg-dev and file make the .deb (its dependency scan), man-db checks
  # the manual pages, lintian the package.
  packages+=(libgtest-dev libvterm-dev dpkg-dev file man-db lintian)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}"
