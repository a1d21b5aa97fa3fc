#!/usr/bin/env bash
# Sets up this machine, builds everything and runs every test: the main build
# (library, tool, program, interop with peer tools), then the sanitizer build
# with a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
jobs=$(nproc)

status=0
(cd build && ctest --output-on-failure -j "$jobs") || status=1

if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVLQIM_FUZZ=ON -DVLQIM_BUILD_APP=OFF
fi
cmake --build build-fuzz -j "$jobs"
(cd build-fuzz && ctest --output-on-failure -j "$jobs") || status=1

exit $status
