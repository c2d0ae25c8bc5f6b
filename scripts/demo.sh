#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job through the host
# program: the plug-in is loaded with dlopen exactly as a host loads it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
BIN=build/bin
echo "== plug-in version (loaded through snaphost)"
"$BIN/snaphost" version --plugin build/lib/libomso_symm.so
