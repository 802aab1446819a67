#!/usr/bin/env bash
# Builds the release configuration and runs the firewall daemon in the foreground (as root):
# this machine's packets are judged until Ctrl-C, which removes its hook again. Arguments go
# to the daemon (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-release.sh

if [ "$(id -u)" -ne 0 ]; then
  echo "pylo needs root to hook the packet path: run this as root (or with sudo)." >&2
  exit 1
fi
# The desktop program is not built yet; the daemon runs alone and passes everything until
# rules are uploaded to its control socket.
exec build/release/driver/linux/pylo "$@"
