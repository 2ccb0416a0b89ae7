#!/usr/bin/env bash
# The whole test suite once more in a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/). Any report fails its test: UBSan
# does not recover, ASan stops at the first error, LeakSanitizer reports at
# exit. The only suppression is the system font library's caches
# (.ci/lsan.supp). The Desktop tests, which drive the program on a real X
# server, are left to the normal run: there ASan stops in the system's X
# keyboard library (libxkbcommon-x11 reads past a string it duplicates)
# before any code of ours runs. VX_WERROR=ON fails the build on any warning.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VX_SANITIZE_BUILD_DIR:-build-asan}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_BUILD_BENCH=OFF \
  ${VX_WERROR:+"-DVX_WERROR=$VX_WERROR"}
cmake --build "$build" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900 -E '^Desktop\.' 
