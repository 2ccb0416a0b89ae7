#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program, vxceph and the demo
# drive (the tests and benchmarks are built by scripts/test.sh) and starts the
# program. One line per stage; everything the tools print goes to the log
# named in the lines, and its end is shown when a stage fails.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${VX_BUILD_DIR:-build}"
mkdir -p "$BUILD_DIR"
LOG="$BUILD_DIR/run.log"
: > "$LOG"

fail() {
  echo "$1 failed; the end of $LOG:" >&2
  tail -n 40 "$LOG" >&2
  exit 1
}

echo "installing packages (log: $LOG)"
scripts/setup-debian.sh >> "$LOG" 2>&1 < /dev/null || fail "installing packages"

echo "building (log: $LOG)"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${VX_BUILD_TYPE:-RelWithDebInfo}" \
  >> "$LOG" 2>&1 || fail "building"
# Without Qt there is no window program: vxceph alone.
targets=(vxceph)
# The whole list is read before it is searched: `grep -q` stopping at the
# first match would break cmake's pipe, and pipefail would take that as "no".
help_text="$(cmake --build "$BUILD_DIR" --target help 2>/dev/null || true)"
if grep -q '^vorantix:' <<< "$help_text"; then
  targets=(vorantix vxceph demo_drive)
fi
# Ninja's "[n/N]" lines become one progress line: updated in place on a
# terminal, written once at the end otherwise.
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${targets[@]}" 2>&1 | {
  progress=""
  while IFS= read -r line; do
    printf '%s\n' "$line" >> "$LOG"
    if [[ "$line" =~ ^\[([0-9]+/[0-9]+)\] ]]; then
      progress="${BASH_REMATCH[1]}"
      if [ -t 1 ]; then printf '\rbuilding (%s)' "$progress"; fi
    fi
  done
  if [ -t 1 ]; then
    if [ -n "$progress" ]; then printf '\n'; fi
  elif [ -n "$progress" ]; then
    echo "building ($progress)"
  fi
}
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "building"

echo "starting"
if [ -x "$BUILD_DIR/app/vorantix" ]; then
  exec "$BUILD_DIR/app/vorantix" --drive "$BUILD_DIR/demo-drive" "$@"
fi
exec "$BUILD_DIR/tools/vxceph/vxceph" --help
