#!/usr/bin/env bash
# Configures (once) and builds the main tree in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLQIM_WERROR=ON
fi
cmake --build build -j "$jobs"
