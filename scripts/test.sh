#!/usr/bin/env bash
# Sets up this machine, builds everything and runs every test: the main build
# (library, tool, program, interop with peer tools; each test on its own),
# the same tests in a release build with every benchmark, then the sanitizer
# build of everything (each test program whole) with a
# short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
jobs=$(nproc)

status=0
(cd build && ctest --output-on-failure -j "$jobs") || status=1

# The same tests in an optimised build, with every benchmark built: what
# only the optimiser shows, and benchmarks that no longer compile.
if [ ! -f build-release/CMakeCache.txt ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLQIM_BUILD_BENCH=ON
fi
cmake --build build-release -j "$jobs"
(cd build-release && ctest --output-on-failure -j "$jobs") || status=1

# The sanitizer stage: everything, the program included, built again by
# clang with AddressSanitizer and UndefinedBehaviorSanitizer, each test
# program run whole, and a short run of every fuzz target.
if [ ! -f build-sanitize/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLQIM_FUZZ=ON
fi
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ctest --output-on-failure -j "$jobs") || status=1

exit $status
