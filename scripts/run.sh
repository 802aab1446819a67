#!/usr/bin/env bash
# Builds the release configuration and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."

# The daemon and the desktop program are not built yet; until they are, the main job is the
# packet verdict's benchmark, in the release build.
echo "pylo (the daemon) and kest (the desktop program) are not built yet: nothing to start."
echo "Building the release configuration and running the packet verdict benchmark instead."
exec bash scripts/bench.sh "$@"
