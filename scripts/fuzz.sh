#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a fixed time on a copy of
# its seed corpus; fails on the first finding (a crash, a sanitizer report,
# a leak, a timeout). Usage: scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: scripts/fuzz.sh BUILD_DIR [SECONDS]}"
seconds="${2:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp"
# Inputs are capped at 64 KB, except where a seed needs more: a DICOM object
# with sequences nested thousands deep takes a few hundred.
max_len() {
  case "$1" in
    dicom | dicom_inbox | pacs_identity) echo 262144 ;;
    *) echo 65536 ;;
  esac
}
pids=()
names=()
for target in "$build"/fuzz/fuzz_*; do
  name="${target##*/fuzz_}"
  mkdir -p "$work/$name"
  cp fuzz/corpus/"$name"/* "$work/$name"/
  # Targets run side by side, one core each; findings land in $work/NAME-*.
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$name")" \
    -artifact_prefix="$work/$name-" "$work/$name" >"$work/$name.log" 2>&1 &
  pids+=("$!")
  names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: $(grep -Eo 'Done [0-9]+ runs' "$work/${names[$i]}.log" || echo done)"
  else
    echo "fuzz ${names[$i]}: FINDING" >&2
    tail -40 "$work/${names[$i]}.log" >&2
    mkdir -p fuzz-findings
    cp "$work/${names[$i]}"-* fuzz-findings/ 2>/dev/null || true
    failed=1
  fi
done
exit "$failed"
