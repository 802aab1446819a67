#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test,
# the short fuzz runs and the benchmark smoke runs included.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/test
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DPYLO_SANITIZE=address,undefined \
    -DPYLO_BUILD_FUZZ=ON
fi
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --parallel 2
