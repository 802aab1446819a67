#!/usr/bin/env bash
# Benchmarks in a release build (sanitizer builds are no measure of speed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-release.sh
for bench in build/release/bench/*_bench; do "$bench" "$@"; done
