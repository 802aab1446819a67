#!/usr/bin/env bash
# Benchmarks in a release build (sanitizer builds are no measure of speed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build/release
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPYLO_BUILD_TESTS=OFF
fi
cmake --build "$build"
for bench in "$build"/bench/*_bench; do "$bench" "$@"; done
