#!/usr/bin/env bash
# Installs every Debian package Pelmira needs to build, run and test.
# Idempotent: does nothing when all of them are already there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libegl-dev libgles-dev libgl-dev libgl1-mesa-dri libegl-mesa0
  libsdl2-dev libpng-dev libfreetype-dev fonts-dejavu-core nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool imagemagick x11-utils desktop-file-utils
  clang libclang-rt-14-dev python3
  libassimp-dev libgdal-dev gdal-bin libmeshoptimizer-dev libfast-float-dev openbox
  assimp-testmodels
  emscripten chromium chromium-headless-shell dpkg-dev
  libvpx-dev ffmpeg
  clang-format
)
# The web build fetches Debian's sources of its libraries.
bash "$(dirname "$0")/web/setup-web.sh"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
