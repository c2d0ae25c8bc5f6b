#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent:
# packages already present are skipped, and apt-get runs only when something
# is missing. Must run as root (or with sudo available) on a fresh machine.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libboost-dev
  libcurl4-openssl-dev
  libpugixml-dev
  libcpp-httplib-dev libssl-dev
  nlohmann-json3-dev
  libsqlite3-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  libcli11-dev
  libxml2-utils
  sblim-wbemcli
  openssl
  clang
  lld
  ccache
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
