#!/bin/sh
# Installs the Debian packages that are missing for: build (default), test, stress.
# Usage: scripts/install-deps.sh [build|test|stress]
set -e
pkgs="clang-19 libclang-rt-19-dev g++ make cmake pkg-config libsdl1.2-dev libx11-dev"
if [ "${1:-build}" = test ] || [ "${1:-build}" = stress ]; then
    pkgs="$pkgs libgtest-dev python3 xvfb xdotool x11-utils libx11-dev imagemagick openbox wmctrl socat x11-xkb-utils xkb-data xclip mandoc dpkg-dev cmark"
fi
missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends $missing
