#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
scripts/build.sh
BUILD_DIR="${VX_BUILD_DIR:-build}"
if [ -x "$BUILD_DIR/app/vorantix" ]; then
  exec "$BUILD_DIR/app/vorantix" --drive "$BUILD_DIR/demo-drive" "$@"
fi
exec "$BUILD_DIR/tools/vxceph/vxceph" --help
