#!/usr/bin/env bash
# Installs what is needed, builds and runs every test. JOBS (default: every
# core) is the number of parallel build jobs and tests.
#
# A second round builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/) and runs the suite again.
# OM_SANITIZE_ROUND=1 asks for it, 0 skips it; by default it runs under CI on
# machines with at least 6 cores (it doubles the build time).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}

BUILD_DIR="$BUILD_DIR" JOBS="$JOBS" bash scripts/build.sh "$@"
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 300)

round=${OM_SANITIZE_ROUND:-auto}
if [ "$round" = auto ]; then
  if [ "${CI:-}" = true ] && [ "$(nproc)" -ge 6 ]; then round=1; else round=0; fi
fi
if [ "$round" = 1 ]; then
  echo "== sanitizer round (AddressSanitizer + UndefinedBehaviorSanitizer)"
  BUILD_DIR=build-asan JOBS="$JOBS" bash scripts/build.sh -DOM_SANITIZE=ON "$@"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     ctest --output-on-failure -j "$JOBS" --timeout 600)
fi
