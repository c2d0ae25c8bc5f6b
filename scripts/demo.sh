#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job: two clone snapshots
# of a small simulated VMAX SAN go through their whole lifecycle (prepare,
# snap, map, unmap, revert, reconcile, delete) with snaphost, which loads the
# plug-in with dlopen exactly as a host does. The job's files are in
# scripts/demo/; scripts/demo/lifecycle.sh runs it on a built tree (see there).
# Its second part (scripts/demo/smis.sh, its files in scripts/demo/smis/) drives
# the plug-in's generic SMI-S engine: a snapshot's lifecycle on an IBM SVC and
# a 3PAR simulated SMI-S provider through "snaphost smis run".
#
# Only what the job runs is built (the CMake target demo-programs: the
# plug-in, snaphost, symsim, smis-sim and the simulated SYMAPI library), in
# the same build directory as scripts/test.sh, which builds the rest. At the
# end the time each part took is printed. BUILD_DIR and JOBS are passed on
# to scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

parts=()
timed() {  # timed NAME COMMAND...: runs the command and notes its time
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  parts+=("$(printf '%-26s %5d s' "$name" $((SECONDS - start)))")
  return "$rc"
}
report() {
  local rc=$?
  echo "== time of each part"
  local p
  for p in "${parts[@]}"; do echo "   $p"; done
  printf '   %-26s %5d s\n' total "$SECONDS"
  return "$rc"
}
trap report EXIT

timed "dependencies" bash scripts/deps.sh
timed "build (demo-programs)" env TARGETS=demo-programs bash scripts/build.sh
timed "lifecycle job" env OM_BUILD_DIR="${BUILD_DIR:-build}" bash scripts/demo/lifecycle.sh
timed "SMI-S engine (part two)" env OM_BUILD_DIR="${BUILD_DIR:-build}" bash scripts/demo/smis.sh
