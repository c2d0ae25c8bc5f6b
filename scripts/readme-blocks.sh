#!/usr/bin/env bash
# Runs the README blocks that run offline in seconds, each pasted as written
# into bash, from the top of a scratch checkout (links to this checkout's
# sources and build tree; the fuzz corpora a copy, since a block rewrites
# them), and checks that each does what the text around it says:
#   README.md            the demo's lifecycle and SMI-S parts, a kept work
#                        directory run on by hand, snaphost version and
#                        --help, the ready job files of examples/ (the proxy
#                        road and SRDF), every "snaphost smis" example in the
#                        order of the text on the one smis-sim its first
#                        block starts
#   tests/fuzz/README.md regenerating the seeds gives the committed corpora
# Blocks that need a network, root, clang or minutes (scripts/demo.sh,
# scripts/test.sh, CI timing, the fuzz build, the benchmarks) are not run.
#
#   scripts/readme-blocks.sh            # OM_BUILD_DIR (default: build) must hold
#                                       # the target readme-programs
#
# Environment: OM_BUILD_DIR the build tree (the README's provider picks free
# ports itself, so blocks run beside others). Exit 0 when every block did
# what its text says, 1
# at the first that did not (its script and output are printed), 2 without a
# built tree. Nothing is left behind: the scratch directory (with the
# blocks' temporary directories) is removed at the end, and the provider the
# SMI-S examples start is stopped by its process id.
set -u

top=$(cd "$(dirname "$0")/.." && pwd)
build=${OM_BUILD_DIR:-$top/build}
case $build in /*) ;; *) build=$top/$build ;; esac
# The programs of the CMake target readme-programs: the demo's (the plug-in
# and the simulated library beside them) and the SMI-S fuzz seeds' generator.
missing=
for p in snaphost smis-sim symsim smissim_make_corpus; do
  [ -x "$build/bin/$p" ] || missing="$missing $build/bin/$p"
done
if [ -n "$missing" ]; then
  hint="TARGETS=readme-programs scripts/build.sh"
  [ "$build" = "$top/build" ] || hint="BUILD_DIR=$build $hint"
  echo "readme-blocks: not found:$missing; the blocks need the programs of the CMake target readme-programs" \
    "(the demo's and smissim_make_corpus): build them with $hint" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/omso-readme-XXXXXX")
checkout=$scratch/checkout
mkdir -p "$checkout/tests" "$scratch/tmp"
for e in "$top"/* "$top"/.ci; do
  name=$(basename "$e")
  case $name in build*|tests) continue ;; esac
  [ -e "$e" ] && ln -s "$e" "$checkout/$name"
done
for e in "$top"/tests/*; do
  [ "$(basename "$e")" = fuzz ] || ln -s "$e" "$checkout/tests/"
done
cp -r "$top/tests/fuzz" "$checkout/tests/fuzz"
ln -s "$build" "$checkout/build"
[ -e "$top/../shared" ] && ln -s "$(cd "$top/../shared" && pwd)" "$scratch/shared"
export TMPDIR=$scratch/tmp
export OM_BUILD_DIR=build

cleanup() {
  local rc=$?
  # A provider a failed block left running, by the process id it wrote down.
  if [ -f "$scratch/pids" ]; then
    while read -r p; do kill -TERM "$p" 2>/dev/null || true; done < "$scratch/pids"
  fi
  rm -rf "$scratch"
  exit "$rc"
}
trap cleanup EXIT

# The indented block of FILE whose first line starts with FIRST (the Nth
# such block, default the first), without its indentation; blank lines
# inside it are kept.
block() {
  awk -v first="$2" -v nth="${3:-1}" '
    taking && /^    / { for (; blanks > 0; blanks--) print ""; print substr($0, 5); next }
    taking && /^[[:space:]]*$/ { blanks++; next }
    taking { exit }
    index($0, "    " first) == 1 && prev ~ /^[[:space:]]*$/ && ++seen == nth { taking = 1; print substr($0, 5) }
    { prev = $0 }
  ' "$top/$1"
}

failed() {
  echo "readme-blocks: $1" >&2
  echo "--- script" >&2; cat "$scratch/script" >&2
  echo "--- output" >&2; cat "$scratch/out" >&2
  exit 1
}

# Pastes SCRIPT (standard input) into bash from the scratch checkout's top,
# standard error into the same output; the exit status of the last line.
ran=0
paste_block() {
  cat > "$scratch/script"
  [ -s "$scratch/script" ] || failed "$1: block not found in its README"
  (cd "$checkout" && timeout 120 bash < "$scratch/script") > "$scratch/out" 2>&1
  local rc=$?
  ran=$((ran + 1))
  echo "readme-blocks: $1: exit $rc"
  [ -z "${README_BLOCKS_VERBOSE:-}" ] || { cat "$scratch/script"; echo "---"; cat "$scratch/out"; echo "==="; }
  return $rc
}
expect() {
  grep -qF -- "$2" "$scratch/out" || failed "$1: no \"$2\" in the output"
}

# README.md, the demo's lifecycle: every step, then a part with the work
# directory kept under TMPDIR.
paste_block "demo lifecycle" < <(block README.md "OM_BUILD_DIR=build scripts/demo/lifecycle.sh") ||
  failed "demo lifecycle: non-zero exit"
expect "demo lifecycle" "clone sessions stay on the array (state 2 (Copied))"
expect "demo lifecycle" "demo: work directory kept: $TMPDIR/omso-demo-"
rm -rf "$TMPDIR"/omso-demo-*

# README.md, a kept work directory run on by hand; its last line removes it.
paste_block "kept work directory" < <(block README.md 'dir=$(DEMO_STEPS=prepare DEMO_KEEP=1') ||
  failed "kept work directory: non-zero exit"
expect "kept work directory" "snapDevices"
[ -z "$(ls -A "$TMPDIR")" ] || failed "kept work directory: left $(ls "$TMPDIR")"

# README.md, the demo's SMI-S part.
paste_block "demo smis" < <(block README.md "OM_BUILD_DIR=build scripts/demo/smis.sh") || failed "demo smis: non-zero exit"
expect "demo smis" "syncState="

# README.md, snaphost's own lines that run without a job, and one
# "snaphost COMMAND --help" of those it promises (repeat's, the last
# command added).
paste_block "snaphost version and help" < <(
  block README.md "build/bin/snaphost version" | grep -E '^build/bin/snaphost (version|--help)'
  echo 'build/bin/snaphost repeat --help') || failed "snaphost version and help: non-zero exit"
expect "snaphost version and help" "1.0.0"
expect "snaphost version and help" "Exit status: 0 when standard input ends"

# README.md, the ready job files of examples/: the proxy road (every step
# succeeds with the client's SYMAPI home empty, each array call made by a
# serve-remote process) and synchronous SRDF (both sides prepared,
# activated in one split and deleted); each removes its scratch directory.
paste_block "proxy job files" < <(block README.md 'b=$PWD/build ex=$(mktemp -d) && cp examples/proxy/*') ||
  failed "proxy job files: non-zero exit"
[ "$(grep -c 'result: 0 (all succeeded)' "$scratch/out")" = 5 ] || failed "proxy job files: not 5 steps with result 0"
expect "proxy job files" "20 deleted"
paste_block "SRDF job files" < <(block README.md 'b=$PWD/build ex=$(mktemp -d) && cp examples/srdf/*') ||
  failed "SRDF job files: non-zero exit"
[ "$(grep -c 'result: 0 (all succeeded)' "$scratch/out")" = 5 ] || failed "SRDF job files: not 5 steps with result 0"
for want in "0=000190109999-1100-1300; 89=000197900123-100" "clone 01100 -> 01300 state 2 (Copied)" \
  "mirror 01100 -> 01300 state 0 (NeverEstablished)"; do
  expect "SRDF job files" "$want"
done
[ -z "$(ls -A "$TMPDIR")" ] || failed "job files: left $(ls "$TMPDIR")"

# README.md, "Driving the SMI-S engine": every example in the order of the
# text in one shell, as a reader pastes them one after the other (the job of
# "smis run" written to job.json as the text says), then stopped and
# removed as the text says.
# README.md, "Driving the SMI-S engine", its first block with the port the
# provider is given taken by another listener: the wait ends, after the
# provider's own words, instead of waiting for ever. The listener is a
# provider of its own on a port of its choice.
printf '%s\n' 'taken-port' > "$scratch/taken.pw" && chmod 600 "$scratch/taken.pw"
"$build/bin/smis-sim" --user admin --password-file "$scratch/taken.pw" --port 0 \
  --port-file "$scratch/taken.port" > /dev/null 2>&1 &
echo "$!" >> "$scratch/pids"
for _ in $(seq 100); do [ -s "$scratch/taken.port" ] && break; sleep 0.1; done
read -r taken _ < "$scratch/taken.port" || failed "port taken: the listener did not start"
paste_block "snaphost smis first block, port taken" < <(
  block README.md 'scratch=$(mktemp -d) && ln -s' | sed -e "s/--port 0 /--port $taken /" -e '/^cat > job.json/,$d'
  echo 'cd - >/dev/null && rm -r "$scratch" && echo "scratch removed"'
) || failed "snaphost smis first block, port taken: non-zero exit"
for want in "Address already in use" "smis-sim ended" "scratch removed"; do
  expect "snaphost smis first block, port taken" "$want"
done
kill -TERM "$(tail -n 1 "$scratch/pids")" 2>/dev/null; wait 2>/dev/null

paste_block "snaphost smis examples" < <(
  block README.md 'scratch=$(mktemp -d) && ln -s'
  echo 'echo "$!" >> '"$scratch/pids"
  block README.md 'build/bin/symsim --dir SAN seed tools/symsim/scenarios/masking-emc.json'
  block README.md 'build/bin/smis-sim ctl --admin-port "$admin" --user admin --password-file ibm.pw \'
  block README.md 'build/bin/snaphost smis cmd createvol'
  # Written as the text says: "cat > job.json <<EOF", $port expanded.
  echo "cat > job.json <<JOB"
  block README.md '{"hostConfigValues": {"OMSOHost": {"LogFile": "host.log"}},' 2
  echo "JOB"
  block README.md 'build/bin/snaphost smis run PrepareSnap --job job.json'
  echo 'kill %1; wait; cd - >/dev/null && rm -r "$scratch" && echo "scratch removed"'
) || failed "snaphost smis examples: non-zero exit"
# Host A's view VA, the loads said, the candidate lists, the new volume's
# path, the snapshot prepared, created and mapped; the scratch removed.
for want in 'DeviceID="VA"' "loaded sim/smis/fixtures/masking/51-dcim.json: root/DCIM/MDStorageArray13:" \
  "loaded sim/smis/fixtures/eternus/40-candidates.json: root/eternus:" "sourceIsTpv" \
  'root/tpd:TPD_StorageVolume.' " PrepareSnap " " mapped to these ports" "scratch removed"; do
  expect "snaphost smis examples" "$want"
done
grep -q "unreachable" "$scratch/out" && failed "snaphost smis examples: the provider was not listening yet"
# One "result 0" per "smis cmd" (five) and per "smis run" (two).
[ "$(grep -c '^result 0$' "$scratch/out")" = 7 ] || failed "snaphost smis examples: not 7 times \"result 0\""

# tests/fuzz/README.md, regenerating the seeds: the committed corpora are
# what the generators make (the recorded cases are read from the shared
# tree beside the checkout).
if [ ! -d "$scratch/shared/testdata/cimxml" ] || ! command -v python3 >/dev/null; then
  echo "readme-blocks: fuzz seeds: not run (needs ../shared/testdata/cimxml and python3)"
  echo "readme-blocks: $ran blocks ran as their READMEs say"
  exit 0
fi
paste_block "fuzz seeds" < <(block tests/fuzz/README.md "tests/fuzz/cim/make_corpus.py") || failed "fuzz seeds: non-zero exit"
expect "fuzz seeds" "0 new, 0 changed, 0 removed"
[ "$(grep -c '0 new, 0 changed, 0 removed' "$scratch/out")" = 3 ] ||
  failed "fuzz seeds: the committed seeds are not what the generators make (after a fixture changed): run the
lines of \"Regenerating the seeds\" in tests/fuzz/README.md and commit what they make"
diff -r "$top/tests/fuzz" "$checkout/tests/fuzz" > "$scratch/out" 2>&1 || failed "fuzz seeds: the corpora changed"

echo "readme-blocks: $ran blocks ran as their READMEs say"
