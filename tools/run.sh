#!/usr/bin/env bash
# Installs what is needed, builds what the main job needs (no tests, no benchmarks; build folder build-run/)
# and runs the main job on its built-in defaults: tools/logon-demo.sh registers a synthetic eye through the
# registration window, logs it on through logon-host, the logon tile and gatekin over the simulated camera,
# and shows that another eye gets no logon.
set -euo pipefail

usage() {
  printf '%s\n' \
    "usage: tools/run.sh" \
    "       tools/run.sh -h | --help" \
    "Installs the Debian packages the project needs (tools/setup.sh), builds the logon demo's folder in" \
    "build-run/ (no tests, no benchmarks) and runs the demo on it (tools/logon-demo.sh)." \
    "Exit status: the demo's (0 passed, 1 an outcome otherwise, 2 something missing); 2 when the build fails."
}
# script_arguments.sh lies beside this script, which may have been started by its bare name from there.
here="${BASH_SOURCE[0]%/*}"
[ "$here" != "${BASH_SOURCE[0]}" ] || here=.
# shellcheck source=tools/script_arguments.sh
source "$here/script_arguments.sh"
script_arguments run "" 0 "$@"

cd "$(dirname "$0")/.."

bash tools/setup.sh
dir=build-run
if ! cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIRIS_BUILD_TESTS=OFF -DIRIS_BUILD_BENCH=OFF >/dev/null; then
  echo "run: configuring $dir failed (see the lines above)" >&2
  exit 2
fi
if ! cmake --build "$dir" -j "$(nproc)" --target logon-demo-stage logon-host; then
  echo "run: building the main job in $dir failed (see the lines above)" >&2
  exit 2
fi
exec bash tools/logon-demo.sh "$dir/logon-demo" "$dir/tools/logon-host"
