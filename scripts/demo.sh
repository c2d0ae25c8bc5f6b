#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job: two clone snapshots
# of a small simulated VMAX SAN go through their whole lifecycle (prepare,
# snap, map, unmap, revert, reconcile, delete) with snaphost, which loads the
# plug-in with dlopen exactly as a host does. The job's files are in
# scripts/demo/; scripts/demo/lifecycle.sh runs it on a built tree (see there).
# BUILD_DIR and JOBS are passed on to scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
OM_BUILD_DIR=${BUILD_DIR:-build} exec bash scripts/demo/lifecycle.sh
