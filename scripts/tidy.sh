#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over every source of lib/,
# one process per core; fails on any finding. The compile commands come from
# a configure-only clang tree (build-tidy/, where only the generated sources
# are made): clang-tidy parses as clang does,
# and the GCC-only options of a GCC tree would stop it. Headers of lib/ are
# checked where a lib/ source includes them.
#   scripts/tidy.sh            check all of lib/
#   scripts/tidy.sh FILE...    check only these sources
# CLANG_TIDY picks another binary; findings differ between versions, so use
# Debian's (setup-debian.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tidy="${CLANG_TIDY:-clang-tidy}"
command -v "$tidy" > /dev/null || {
  echo "tidy.sh: $tidy not found (scripts/setup-debian.sh installs it)" >&2
  exit 2
}
build="${VX_TIDY_BUILD_DIR:-build-tidy}"
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVX_BUILD_GUI=OFF -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF > "$build/tidy-configure.log" 2>&1 || {
  cat "$build/tidy-configure.log" >&2
  echo "tidy.sh: configuring $build failed" >&2
  exit 2
}

# The few sources the build generates (the DICOM dictionary table), which
# the sources include.
cmake --build "$build" --target vx_generated_sources > "$build/tidy-generate.log" 2>&1 || {
  cat "$build/tidy-generate.log" >&2
  echo "tidy.sh: making the generated sources in $build failed" >&2
  exit 2
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ $# -gt 0 ]; then
  printf '%s\n' "$@" > "$work/files"
else
  # Every lib/ source the build compiles, as compile_commands.json names it.
  sed -n 's|^ *"file": "\(.*/lib/[^"]*\.cpp\)",\{0,1\}$|\1|p' "$build/compile_commands.json" |
    sort -u > "$work/files"
fi
[ -s "$work/files" ] || { echo "tidy.sh: no lib/ sources in $build/compile_commands.json" >&2; exit 2; }

# Each file's findings go to a log of its own, so that parallel runs do not
# interleave; only files with findings are shown.
status=0
xargs -a "$work/files" -P "$(nproc)" -I{} sh -c \
  'out="$1/$(echo "$2" | tr / _).log"; "$3" -p "$4" --quiet "$2" > "$out" 2>&1 || echo "$2" >> "$1/failed"' \
  sh "$work" {} "$tidy" "$build" || status=$?
if [ -s "$work/failed" ]; then
  while IFS= read -r file; do
    grep -v '^[0-9]* warnings\{0,1\}\( and [0-9]* errors\{0,1\}\)\{0,1\} generated\.$' \
      "$work/$(echo "$file" | tr / _).log" >&2 || true
  done < <(sort "$work/failed")
  echo "tidy.sh: findings in $(wc -l < "$work/failed") file(s)" >&2
  exit 1
fi
[ "$status" -eq 0 ] || { echo "tidy.sh: clang-tidy could not run" >&2; exit 2; }
echo "tidy.sh: $(wc -l < "$work/files") file(s) clean"
