#!/usr/bin/env bash
# Builds the CIM-XML benchmarks in a Release tree and runs them: prints each
# benchmark, then the five ratios per size, each goal met or missed (see
# README.md). Exit status: 0 when no goal was missed, 1 otherwise.
#   bench/run.sh [--sizes=1000,10000,100000] [google benchmark flags]
# The figures of record: `bench/run.sh` on a quiet machine (N = 1k, 10k, 100k);
# on a shared one, pinned: `taskset -c 6,7 bench/run.sh --sizes=1000,10000`.
# BUILD_DIR (default build-bench) and JOBS (default: the cores it may use, as
# scripts/build.sh) may be set.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-bench}
# As scripts/build.sh: every core this process may use (nproc follows taskset).
JOBS=${JOBS:-$(nproc)}
# Built as every tree is (scripts/build.sh: the project's compiler cache).
BUILD_DIR="$BUILD_DIR" JOBS="$JOBS" TARGETS="cim_bench smis-sim" \
  scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DOM_BUILD_BENCH=ON -DOM_BUILD_TESTS=OFF >&2
exec "$BUILD_DIR/bin/cim_bench" "$@"
