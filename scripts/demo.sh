#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job through the host
# program: the plug-in is loaded with dlopen exactly as a host loads it.
# The snapshot entry points are not built yet: for now the job prints the
# plug-in's version and seeds and shows the simulated SAN the workflow will
# run on: its devices, groups and views, copy sessions and what the local
# host's initiators see, and the device nodes the host makes for them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
BIN=build/bin
echo "== plug-in version (loaded through snaphost)"
"$BIN/snaphost" version --plugin build/lib/libomso_symm.so

state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
echo "== simulated SAN (state in $state)"
"$BIN/symsim" --dir "$state" seed tools/symsim/scenarios/example.json
"$BIN/symsim" --dir "$state" show 000197900123
echo "== copy sessions on 000197900123"
"$BIN/symsim" --dir "$state" pairs 000197900123
echo "== what the local host's initiators see"
"$BIN/symsim" --dir "$state" visible
echo "== the host's devices in SAN mode: a rescan gives each newly seen path a node"
printf '{"hostConfigValues": {"OMSOHost": {"SanStateDir": "%s"}}, "snapshots": []}\n' "$state" > "$state/host-job.json"
"$BIN/snaphost" host rescan --job "$state/host-job.json"
"$BIN/snaphost" host devices --job "$state/host-job.json"
