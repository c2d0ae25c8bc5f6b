#!/usr/bin/env bash
# Runs one libFuzzer program for a while from its seed corpus:
#   run_fuzzer.sh FUZZER SEED-DIR WORK-DIR SECONDS
# The seeds are read, never written: new inputs go to WORK-DIR/corpus (made
# afresh), and a crashing input to WORK-DIR/crash-* (printed in hex as well,
# so that a CI log alone is enough to reproduce it). Ends with one summary
# line: seeds, coverage after the seeds and at the end, executions.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4
name=$(basename "$fuzzer")
rm -rf "$work"
mkdir -p "$work/corpus"
log="$work/fuzz.log"
rc=0
"$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$log" 2>&1 || rc=$?
cov() { sed -n "s/.*#[0-9]*[[:space:]]*$1[[:space:]]*cov: \([0-9]*\) ft: \([0-9]*\).*/\1 \2/p" "$log" | tail -1; }
inited=$(cov INITED)
last=$(sed -n 's/.*#\([0-9]*\)[[:space:]]*\(NEW\|REDUCE\|pulse\|DONE\|RELOAD\)[[:space:]]*cov: \([0-9]*\) ft: \([0-9]*\).*/\3 \4/p' "$log" | tail -1)
runs=$(sed -n 's/^stat::number_of_executed_units:[[:space:]]*//p' "$log" | tail -1)
nseeds=$(find "$seeds" -type f | wc -l)
if [ "$rc" -ne 0 ]; then
  # Everything from the first report on, then the input that caused it.
  sed -n '/==ERROR\|==WARNING\|runtime error\|ERROR: libFuzzer\|deadly signal\|ALARM/,$p' "$log" | head -200
  for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -f "$f" ] || continue
    echo "== input $f ($(wc -c <"$f") bytes):"
    od -A d -t x1 -v "$f" | head -64
  done
  echo "fuzz $name: FAILED (exit $rc) after ${runs:-?} executions; seeds $nseeds; log $log" | tee "$work/summary"
  exit 1
fi
echo "fuzz $name: seeds $nseeds; coverage (cov ft) ${inited:-?} after the seeds, ${last:-?} after ${runs:-?} executions in ${seconds} s" | tee "$work/summary"
