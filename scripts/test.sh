#!/usr/bin/env bash
# Installs what is needed, builds and runs every test. JOBS (default: every
# core) is the number of parallel build jobs and tests.
#
# A second round builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/) and runs the whole suite again,
# but the tests labelled first-round (om_add_gtest FIRST_ROUND_ONLY and
# FIRST_ROUND_TESTS).
# It is clang's (installed by scripts/deps.sh), built with the libFuzzer
# programs too, and after the suite each fuzzer runs OM_FUZZ_SECONDS (here
# 30 by default: a brief run from the seeds, within CI's time) from its seed
# corpus (ctest -L fuzz). Under CI (CI=true) the round
# always runs; elsewhere OM_SANITIZE_ROUND=1 asks for it (default: skipped).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
start=$SECONDS

# The first round is built as scripts/build.sh builds by default (optimised,
# without debug information), in CI as elsewhere, so that it reuses from the
# compiler cache what an earlier build of the same tree compiled.
BUILD_DIR="$BUILD_DIR" JOBS="$JOBS" bash scripts/build.sh "$@"
# After each suite the skipped tests are listed with the reason each gave
# (scripts/skipped-tests.sh): ctest's own summary names them only.
rc=0
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 300) || rc=$?
bash scripts/skipped-tests.sh "$BUILD_DIR"
[ "$rc" = 0 ] || exit "$rc"
echo "== suite passed ($((SECONDS - start)) s)"

round=${OM_SANITIZE_ROUND:-0}
if [ "${CI:-}" = true ]; then
  # CI proves memory safety on every run, whatever the machine.
  round=1
fi
[ "$round" = 1 ] || exit 0

echo "== sanitizer round (AddressSanitizer + UndefinedBehaviorSanitizer)"
san=build-asan
# The sanitized build's tests carry ASAN_OPTIONS and UBSAN_OPTIONS themselves
# (OM_SANITIZER_ENV in CMakeLists.txt), added to the caller's, so a plain
# ctest there runs them so too.
fuzz=0
if command -v clang++ >/dev/null 2>&1; then
  fuzz=1
  # A build directory configured with another compiler cannot switch.
  if [ -f "$san/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$san/CMakeCache.txt"; then
    rm -rf "$san/CMakeCache.txt" "$san/CMakeFiles"
  fi
  # -O1 with line tables only: the usual level for sanitizers, full reports
  # with file and line, and a much shorter build than -O2 -g.
  CC=clang CXX=clang++ BUILD_DIR=$san JOBS="$JOBS" bash scripts/build.sh \
    -DOM_SANITIZE=ON -DOM_FUZZ=ON -DOM_FUZZ_SECONDS="${OM_FUZZ_SECONDS:-30}" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" "$@"
else
  echo "clang++ not found: the round is built with the default compiler, without fuzzers"
  BUILD_DIR=$san JOBS="$JOBS" bash scripts/build.sh -DOM_SANITIZE=ON "$@"
fi
rc=0
(cd "$san" && ctest --output-on-failure -j "$JOBS" --timeout 600 -LE '^(fuzz|first-round)$') || rc=$?
bash scripts/skipped-tests.sh "$san"
[ "$rc" = 0 ] || exit "$rc"
echo "== sanitizer round passed ($((SECONDS - start)) s)"

if [ "$fuzz" = 1 ]; then
  echo "== brief fuzz runs (${OM_FUZZ_SECONDS:-30} s each)"
  rc=0
  (cd "$san" && ctest --output-on-failure -j "$JOBS" -L '^fuzz$') || rc=$?
  cat "$san"/fuzz/*/summary 2>/dev/null || true
  [ "$rc" = 0 ] || exit "$rc"
  echo "== fuzz runs passed ($((SECONDS - start)) s)"
fi
