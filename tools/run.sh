#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the system's main job on its built-in defaults.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [ -x build/tools/iris-offline ] && [ -x build/tools/make-eye ]; then
  exec bash tools/demo.sh build
fi
echo "The main job (offline enrol and verify) is not built yet."
