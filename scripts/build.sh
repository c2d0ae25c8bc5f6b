#!/usr/bin/env bash
# Configures and builds the project. BUILD_DIR (default build/) and extra
# CMake arguments can be given: scripts/build.sh -DOM_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
