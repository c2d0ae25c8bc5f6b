#!/usr/bin/env bash
# Builds the lifecycle benchmark in a Release tree of its own (build-bench/:
# about 7 minutes on 2 cores the first time with an empty compiler cache,
# seconds afterwards; it says so before it starts) and runs it: the clone
# lifecycle through snaphost for N = 8, 64 and 512 snapshots, then per
# workflow the calls (with the affine fit) and the plug-in's CPU time per
# snapshot, each goal met or missed (see README.md). Exit status: 0 when no
# workflow failed and no goal was missed, 1 otherwise.
#   bench/lifecycle.sh [--sizes=8,64,512] [--repeat=R] [--keep]
# On a shared machine, pinned: `taskset -c 4,5 bench/lifecycle.sh`.
# BUILD_DIR (default build-bench), JOBS (default: the cores it may use, as
# scripts/build.sh) and BUILD_TYPE (default
# Release; RelWithDebInfo for profiling) may be set.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-bench}
# As scripts/build.sh: every core this process may use (nproc follows taskset).
JOBS=${JOBS:-$(nproc)}
BUILD_TYPE=${BUILD_TYPE:-Release}
# Built as every tree is (scripts/build.sh: the project's compiler cache).
# A tree of its own: the first run compiles the plug-in, the simulators and
# the benchmark in Release (about 7 minutes on 2 cores with an empty compiler
# cache, seconds once built); said before it starts, on standard error.
if [ -f "$BUILD_DIR/bin/lifecycle_bench" ]; then
  echo "bench: bringing $BUILD_DIR up to date first (seconds when nothing changed)" >&2
else
  echo "bench: building $BUILD_DIR first ($BUILD_TYPE, $JOBS jobs): about 7 minutes on 2 cores with an empty" \
    "compiler cache, less with a warm one; the benchmark runs after it" >&2
fi
BUILD_DIR="$BUILD_DIR" JOBS="$JOBS" TARGETS="lifecycle_bench snaphost symsim smis-sim omso_symm om_symapi_sim" \
  scripts/build.sh -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DOM_BUILD_BENCH=ON -DOM_BUILD_TESTS=OFF >&2
exec "$BUILD_DIR/bin/lifecycle_bench" "$@"
