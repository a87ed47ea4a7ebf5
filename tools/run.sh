#!/usr/bin/env bash
# Installs what is needed, builds what the main job needs (no tests, no benchmarks; build folder build-run/)
# and runs the main job on its built-in defaults: tools/logon-demo.sh registers a synthetic eye through the
# registration window, logs it on through logon-host, the logon tile and gatekin over the simulated camera,
# and shows that another eye gets no logon.
set -euo pipefail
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
