#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those
# already present.  Runs as root, or through sudo for other users.
set -euo pipefail

packages=(
  cmake g++ make pkg-config ninja-build
  libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libdeflate-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-base-dev fonts-dejavu-core
  imagemagick netpbm libtiff-tools giflib-tools libjpeg-turbo-progs python3-pil pngcheck
  pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed python3-imageio
  xvfb xauth x11-apps x11-utils xdotool openbox
  desktop-file-utils man-db
  parallel graphicsmagick libvips-tools hyperfine bc time
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
