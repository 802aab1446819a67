#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that building and testing need and that are
# missing. Safe to run again: it asks apt for nothing when everything is there.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev g++
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev
  qt6-base-dev qt6-qpa-plugins qt6-multimedia-dev qt6-translations-l10n fonts-wqy-microhei
  libnetfilter-queue-dev libmnl-dev libbpf-dev iptables iproute2 python3
  dpkg-dev lintian
  geoip-database libgeoip-dev iso-codes
  libsmbclient-dev samba samba-common-bin smbclient
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
