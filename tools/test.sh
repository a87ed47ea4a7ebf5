#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
# Usage: tools/test.sh [--sanitize]   (build folder: build/ or build-sanitize/)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=$(nproc)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  # -O1 keeps the instrumented tests quick; assertions stay on.
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DIRIS_SANITIZE=ON -DIRIS_BUILD_BENCH=OFF >/dev/null
  # Any sanitizer report ends the test program with a failure.
  # Out-of-memory paths are tested, so allocations may fail with null instead of aborting.
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:allocator_may_return_null=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
else
  dir=build
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
