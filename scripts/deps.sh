#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and
# any further packages named as arguments (libbenchmark-dev for the
# benchmarks). Idempotent: packages already present are left alone. While
# another process holds the package manager's lock it waits (apt-get-waiting).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libx11-dev libxext-dev libxrandr-dev libxtst-dev libxfixes-dev libxft-dev libfontconfig1-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0
  libjpeg62-turbo-dev libpng-dev
  libgtest-dev
  xvfb xauth openbox icewm x11-xserver-utils
  fonts-dejavu-core fonts-liberation
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}" >&2
apt="$(dirname "$0")/apt-get-waiting"
$SUDO "$apt" update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive "$apt" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
