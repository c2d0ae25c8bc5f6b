#!/usr/bin/env bash
# Configures and builds the project. BUILD_DIR (default build/), JOBS (the
# number of parallel build jobs, default: `nproc`, the cores this process may
# use, which follows taskset), TARGETS (the targets to build, separated by
# spaces; default: all of them) and extra CMake arguments can be given:
# JOBS=3 scripts/build.sh -DOM_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
case "$JOBS" in
  ''|*[!0-9]*|0) echo "build: JOBS must be a positive number, not '$JOBS'" >&2; exit 2 ;;
esac
# A compiler cache shared by every checkout on this machine: objects are
# hashed with paths relative to the checkout (CCACHE_BASEDIR) and without the
# working directory, so a fresh clone in another folder reuses what an earlier
# build compiled. The cache lives outside the checkout. OM_CCACHE=0 turns it
# off; each build directory keeps its own compiler and flags, and the cache
# keys on both.
launcher=()
if [ "${OM_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null 2>&1; then
  # The settings travel in the launcher itself, so a plain `ninja` in the
  # build directory caches the same way.
  cache_dir="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/omso-ccache}"
  # Depend mode: a miss compiles once, without a preprocessor run of its own
  # to hash the source (the compiler's dependency file, which the build asks
  # for anyway, names the headers); about half a second less for each source.
  l="env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;CCACHE_DIR=$cache_dir;CCACHE_DEPEND=1"
  l="$l;CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}"
  l="$l;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$l" -DCMAKE_CXX_COMPILER_LAUNCHER="$l")
else
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
fi
# Unless the arguments choose otherwise (a build type, optimisation flags, the
# sanitizers), objects are optimised without debug information: a quarter
# less compile time, and failures still name file and line. Every such build,
# scripts/test.sh's first round included, in CI or not, compiles the same
# way, so CI's run right after a session's build takes the objects from the
# cache.
flags=()
case " $* " in
  *CMAKE_BUILD_TYPE*|*_FLAGS_RELWITHDEBINFO*|*OM_SANITIZE=ON*) ;;
  *) flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG") ;;
esac
cmake -S . -B "$BUILD_DIR" -G Ninja "${launcher[@]}" "${flags[@]}" "$@" >/dev/null
read -r -a targets <<< "${TARGETS:-}"
if [ "${#targets[@]}" -gt 0 ]; then
  cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"
else
  cmake --build "$BUILD_DIR" -j "$JOBS"
fi
