#!/usr/bin/env bash
# Builds the Debian packages pylo and kest from the tree: the release build (build/release,
# made as scripts/build-release.sh makes it when it is not there), then CPack's DEB generator.
# Prints the two package files. A build folder given as the first argument is used instead of
# build/release (the tests package their own build that way); further arguments go to cpack
# (-D CPACK_PACKAGE_VERSION=... makes packages of another version from the same build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build="${1:-build/release}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPYLO_BUILD_TESTS=OFF
fi
# Only what the packages hold (a changed packaging setting re-runs CMake, with the options the
# folder was made with).
cmake --build "$build" --target pylo kest kest_default_rule_files
rm -f "$build"/pylo_*.deb "$build"/kest_*.deb
(cd "$build" && cpack -G DEB "${@:2}" >/dev/null)
ls "$build"/pylo_*.deb "$build"/kest_*.deb
