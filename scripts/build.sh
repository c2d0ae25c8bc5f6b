#!/usr/bin/env bash
# Configures and builds the project. BUILD_DIR (default build/), JOBS (the
# number of parallel build jobs, default: every core) and extra CMake
# arguments can be given: JOBS=3 scripts/build.sh -DOM_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
case "$JOBS" in
  ''|*[!0-9]*|0) echo "build: JOBS must be a positive number, not '$JOBS'" >&2; exit 2 ;;
esac
cmake -S . -B "$BUILD_DIR" -G Ninja "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
