#!/usr/bin/env bash
# Lists the tests the last ctest run in a build directory skipped, each with
# the reason it printed (GoogleTest's skip message, e.g. "shared test data not
# found at ..."): ctest itself only counts them. Reads
# BUILD_DIR/Testing/Temporary/LastTest.log; prints nothing when no test was
# skipped. Usage: scripts/skipped-tests.sh [BUILD_DIR] (default build).
set -euo pipefail
log=${1:-build}/Testing/Temporary/LastTest.log
[ -f "$log" ] || { echo "skipped-tests: no ctest log at $log" >&2; exit 2; }
awk '
  # One block per test: "N/M Testing: NAME", its output, then how it ended.
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); why = ""; inskip = 0; next }
  /^\[  SKIPPED \]/ { inskip = 0; next }
  inskip { why = why (why == "" ? "" : " ") $0; next }
  /: Skipped$/ { inskip = 1; next }
  /^Skip regular expression found in output/ {
    skipped[++n] = name ": " (why == "" ? "(no reason given)" : why)
  }
  END {
    if (n == 0) exit
    printf "== %d test(s) skipped:\n", n
    for (i = 1; i <= n; i++) print "   " skipped[i]
  }
' "$log"
