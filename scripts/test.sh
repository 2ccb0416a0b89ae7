#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${VX_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" --timeout 600
