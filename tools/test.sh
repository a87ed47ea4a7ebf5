#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
# Usage: tools/test.sh [--sanitize]   (build folder: build/ or build-sanitize/)
set -euo pipefail

usage() {
  printf '%s\n' \
    "usage: tools/test.sh [--sanitize]" \
    "       tools/test.sh -h | --help" \
    "Installs the Debian packages the project needs (tools/setup.sh), builds everything and runs every test" \
    "with CTest: in build/, or with --sanitize under AddressSanitizer and UndefinedBehaviorSanitizer in" \
    "build-sanitize/." \
    "Environment: CMAKE_BUILD_PARALLEL_LEVEL (the build's jobs) and CTEST_PARALLEL_LEVEL (the tests run at" \
    "once), each the number of processors when unset." \
    "Exit status:" \
    "  0      every test passed" \
    "  2      a bad argument or environment value" \
    "  other  the status of the step that failed: tools/setup.sh, CMake, or CTest (8 when a test failed)"
}
# shellcheck source=tools/script_arguments.sh
shopt -u sourcepath && source "${BASH_SOURCE[0]%"${BASH_SOURCE[0]##*/}"}script_arguments.sh"
script_arguments test "--sanitize" 0 "$@"
parallel_levels test CMAKE_BUILD_PARALLEL_LEVEL build_jobs CTEST_PARALLEL_LEVEL test_jobs
dir=build
# shellcheck disable=SC2154 # set by script_arguments
[ "$option_sanitize" = 0 ] || dir=build-sanitize

cd "$tools_folder/.."

bash tools/setup.sh

# Ninja for a new build folder (a folder keeps the generator it was made with).
generator=()
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
if [ "$dir" = build-sanitize ]; then
  # -O1 keeps the instrumented tests quick; assertions stay on.
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DIRIS_SANITIZE=ON -DIRIS_BUILD_BENCH=OFF >/dev/null
  # Any sanitizer report ends the test program with a failure.
  # Out-of-memory paths are tested, so allocations may fail with null instead of aborting.
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:allocator_may_return_null=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
else
  # Line tables (-g1) are enough for backtraces and build much faster than full debug information.
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
fi
# shellcheck disable=SC2154 # set by parallel_levels
echo "test: building $dir/ with $build_jobs jobs (CMAKE_BUILD_PARALLEL_LEVEL), then running $test_jobs tests at once (CTEST_PARALLEL_LEVEL)"
start=$SECONDS
cmake --build "$dir" -j "$build_jobs"
echo "test: $dir/ built in $((SECONDS - start)) s with $build_jobs jobs"
start=$SECONDS
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 300
echo "test: $dir/ tests ran in $((SECONDS - start)) s, $test_jobs at once"
