#!/usr/bin/env bash
# Installs what is needed, builds what the main job and the offline demo need (no tests, no benchmarks;
# build folder build-run/) and runs the main job on its built-in defaults: tools/logon-demo.sh registers a
# synthetic eye through the registration window, logs it on through logon-host, the logon tile and gatekin
# over the simulated camera, and shows that another eye gets no logon.
set -euo pipefail

usage() {
  printf '%s\n' \
    "usage: tools/run.sh" \
    "       tools/run.sh -h | --help" \
    "Installs the Debian packages the project needs (tools/setup.sh), builds the logon demo's folder and" \
    "the offline demo's tools (make-eye, iris-offline) in build-run/ (no tests, no benchmarks) and runs the" \
    "logon demo (tools/logon-demo.sh); tools/demo.sh then runs the offline demo on build-run/." \
    "Environment: CMAKE_BUILD_PARALLEL_LEVEL (the build's jobs), the number of processors when unset." \
    "Exit status:" \
    "  0      the demo passed" \
    "  1      an outcome of the demo was otherwise" \
    "  2      something the demo needs is missing, the build failed, or an argument or environment value is bad" \
    "  other  tools/setup.sh failed: its status"
}
# shellcheck source=tools/script_arguments.sh
shopt -u sourcepath && source "${BASH_SOURCE[0]%"${BASH_SOURCE[0]##*/}"}script_arguments.sh"
script_arguments run "" 0 "$@"
parallel_levels run CMAKE_BUILD_PARALLEL_LEVEL build_jobs

cd "$tools_folder/.."

bash tools/setup.sh
dir=build-run
if ! cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIRIS_BUILD_TESTS=OFF -DIRIS_BUILD_BENCH=OFF >/dev/null; then
  echo "run: configuring $dir failed (see the lines above)" >&2
  exit 2
fi
# shellcheck disable=SC2154 # set by parallel_levels
echo "run: building $dir/ with $build_jobs jobs (CMAKE_BUILD_PARALLEL_LEVEL)"
if ! cmake --build "$dir" -j "$build_jobs" --target logon-demo-stage logon-host make-eye iris-offline; then
  echo "run: building the main job in $dir failed (see the lines above)" >&2
  exit 2
fi
exec bash tools/logon-demo.sh "$dir/logon-demo" "$dir/tools/logon-host"
