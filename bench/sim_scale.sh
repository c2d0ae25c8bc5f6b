#!/usr/bin/env bash
# Builds the scale benchmark of the simulated SYMAPI library in a Release tree
# and runs it: the CPU time of a device query, a pair query and a pair-creating
# call on arrays of 64, 512 and 4096 devices, then per call the ratio of the
# largest size to the smallest, met or missed (see README.md). Its "Time"
# column is the call's thread CPU time, which the goal reads; "CPU" is the
# whole iteration's, set-up and clean-up included (it says so). Exit status:
# 0 when no goal was missed, 1 otherwise.
#   bench/sim_scale.sh [--sizes=64,512,4096] [google benchmark flags]
# On a shared machine, pinned: `taskset -c 6 bench/sim_scale.sh`.
# BUILD_DIR (default build-bench) and JOBS (default: the cores it may use, as
# scripts/build.sh) may be set.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-bench}
# As scripts/build.sh: every core this process may use (nproc follows taskset).
JOBS=${JOBS:-$(nproc)}
# Built as every tree is (scripts/build.sh: the project's compiler cache).
BUILD_DIR="$BUILD_DIR" JOBS="$JOBS" TARGETS="sim_scale_bench om_symapi_sim" \
  scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DOM_BUILD_BENCH=ON -DOM_BUILD_TESTS=OFF >&2
exec "$BUILD_DIR/bin/sim_scale_bench" --benchmark_repetitions=3 "$@"
