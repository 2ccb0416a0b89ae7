#!/usr/bin/env bash
# Installs the Debian packages that building and testing Vorantix needs.
# Runs apt only when something is missing; uses sudo when not root.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libimagequant-dev libdcmtk-dev dcmtk libssl-dev libopenjp2-7-dev
  qt6-base-dev libxcb1-dev libgl-dev fonts-dejavu-core qt6-image-formats-plugins
  clang libclang-rt-14-dev clang-format clang-tidy git python3
  poppler-utils strace
  orthanc  # the PACS the tests run against (started by them; its service is never needed)
  xvfb xauth openbox xdotool x11-apps x11-utils imagemagick
  # lib/suggest (landmark suggestion) links OpenCV's core, imgproc and video
  # modules; the whole of libopencv-dev is the benchmarks' yardstick.
  libopencv-core-dev libopencv-imgproc-dev libopencv-video-dev
  libopencv-dev
  # and zlib, for the deflated patches of its atlas index.
  zlib1g-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
