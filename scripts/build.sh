#!/usr/bin/env bash
# Configures and builds into build/ (or $VX_BUILD_DIR). VX_WERROR=ON (as
# .ci/run sets it) makes any compiler warning fail the build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${VX_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${VX_BUILD_TYPE:-RelWithDebInfo}" \
  ${VX_WERROR:+"-DVX_WERROR=$VX_WERROR"} "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
