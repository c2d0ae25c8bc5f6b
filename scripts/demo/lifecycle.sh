#!/usr/bin/env bash
# The demo's main job on a built tree: seeds a small simulated VMAX SAN from
# the files beside this script, starts the simulated SMI-S provider on it and
# runs two clone snapshots through their lifecycle with snaphost, one entry
# point per step, as a host backup framework would call them:
#
#   prepare -> snap -> map -> unmap -> revert -> reconcile -> delete
#
# After each step it prints the entry point's result, each snapshot's status
# (number and name), error, identifier (the chosen target) and mapped path
# (only while the backup host still has that path), then the array's copy
# sessions (symsim pairs, each state with its name) and the host's devices
# (snaphost host devices). Delete ends the snapshots, but a clone's session
# stays on the array in the state it had (split after the revert) for the
# next prepare of its source to reuse.
# A step fails when the entry point does not report full success or a
# snapshot does not reach the step's status; the script then stops with
# exit status 1. Whatever it started is stopped by process id when it ends,
# also on a failure or an interrupt.
#
# Settings (environment):
#   OM_BUILD_DIR  the build tree (default: build/ of the checkout)
#   DEMO_STEPS    the steps to run, a subsequence of the list above that
#                 begins with prepare (default: all of them); another list
#                 is refused (exit 2) before anything starts
#   DEMO_KEEP=1   keep the work directory (state, logs, job) and print it
#   TMPDIR        where the work directory is made (default /tmp)
#
# The SMI-S password of the provider is made afresh for each run; it is kept
# in a file of the work directory (mode 0600) that smis-sim reads, and in the
# job's array information, and never appears on a command line.
set -euo pipefail
umask 077
# The job names its own host configuration and SAN state: none from outside.
unset OMSO_HOST_CONFIG SYMSIM_DIR

source "$(dirname "$0")/common.sh"
plugin=$build/lib/libomso_symm.so
symlib=$build/lib/libsymapi64.so
array=000197900123
smis_user=demo-admin

all_steps=(prepare snap map unmap revert reconcile delete)
read -r -a steps <<< "${DEMO_STEPS:-${all_steps[*]}}"

demo_require "$bin/snaphost" "$bin/symsim" "$bin/smis-sim" "$plugin" "$symlib"

# The entry point of a step and the status each snapshot reaches with it
# ("" for reconcile: a snapshot whose copy is still on the array keeps its
# status).
entry_of() {
  case "$1" in
    prepare) echo prepareDevices ;; snap) echo snapDevices ;; map) echo mapSnaps ;;
    unmap) echo unmapSnaps ;; revert) echo revertSnaps ;; reconcile) echo reconcileSnaps ;;
    delete) echo deleteSnaps ;;
  esac
}
status_of() {
  case "$1" in
    prepare) echo 1 ;; snap) echo 5 ;; map) echo 12 ;; unmap) echo 14 ;; revert) echo 22 ;;
    reconcile) echo "" ;; delete) echo 20 ;;
  esac
}

# The steps must be known and in lifecycle order.
[ "${#steps[@]}" -gt 0 ] || { echo "demo: no steps to run (steps: ${all_steps[*]})" >&2; exit 2; }
last=-1
for s in "${steps[@]}"; do
  pos=-1
  for i in "${!all_steps[@]}"; do [ "${all_steps[$i]}" = "$s" ] && pos=$i; done
  if [ "$pos" -lt 0 ]; then echo "demo: unknown step '$s' (steps: ${all_steps[*]})" >&2; exit 2; fi
  if [ "$pos" -le "$last" ]; then echo "demo: step '$s' out of order (order: ${all_steps[*]})" >&2; exit 2; fi
  last=$pos
done
# Every run starts on a new simulated SAN with no snapshot: the other steps
# act on what prepare made, so a list without it cannot run.
if [ "${steps[0]}" != prepare ]; then
  echo "demo: the steps '${steps[*]}' cannot run: each run starts on a new simulated SAN with no snapshot," \
    "so the steps begin with prepare (order: ${all_steps[*]}; e.g. DEMO_STEPS=\"prepare ${steps[*]}\")" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/omso-demo-XXXXXX")
smis_pid=
cleanup() {
  local rc=$?
  if [ -n "$smis_pid" ]; then
    kill -TERM "$smis_pid" 2>/dev/null || true
    wait "$smis_pid" 2>/dev/null || true
    echo "demo: smis-sim (pid $smis_pid) stopped"
  fi
  exec 3<&- 2>/dev/null || true
  if [ "${DEMO_KEEP:-0}" = 1 ]; then
    echo "demo: work directory kept: $work"
  else
    rm -rf "$work"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

home=$work/symapi
state=$home/symsim
job=$work/job.json
snaps=$work/job.state
mkdir -p "$home/shlib" "$state"
ln -s "$symlib" "$home/shlib/libsymapi64.so"

echo "== the simulated SAN: array $array with two sources seen by the backup host and three free clone targets"
"$bin/symsim" --dir "$state" seed "$here/scenario.json"
"$bin/symsim" --dir "$state" show "$array"

# The provider's password, written by the shell itself.
password=$(demo_password)
printf '%s\n' "$password" > "$work/smis.pw"

echo "== the SMI-S provider of the array: smis-sim on a loopback port of its choice"
mkfifo "$work/smis.out"
"$bin/smis-sim" --user "$smis_user" --password-file "$work/smis.pw" --fixtures "$root/sim/smis/fixtures" \
  --state-dir "$state" > "$work/smis.out" 2> "$work/smis.err" &
smis_pid=$!
exec 3< "$work/smis.out"
# Both ends are open: the FIFO's name goes, so that the work directory
# DEMO_KEEP keeps holds nothing a reader would wait on.
rm -f "$work/smis.out"
port=
while IFS= read -r -t 60 line <&3; do
  echo "$line"
  case "$line" in
    *"listening on "*" port "*) port=${line##* port }; port=${port%% *} ;;
    *"shows the simulated SAN"*) break ;;
  esac
done
if ! [[ "$port" =~ ^[0-9]+$ ]]; then
  echo "demo: smis-sim did not come up:" >&2
  cat "$work/smis.err" >&2
  exit 1
fi
echo "smis-sim: pid $smis_pid"

# The host configuration and the job, with this run's paths, port and
# credentials put in by the shell.
ini=$(<"$here/host.ini")
printf '%s\n' "${ini//@WORK@/$work}" > "$work/host.ini"
text=$(<"$here/job.json")
text=${text//\"@SMIS_PORT@\"/$port}
text=${text//@SMIS_USER@/$smis_user}
text=${text//@SMIS_PASSWORD@/$password}
printf '%s\n' "$text" > "$job"
unset text password

snaphost() { "$bin/snaphost" "$@"; }
echo "== the plug-in, loaded by snaphost: version $(snaphost version --plugin "$plugin")"

# Reads "snaphost run --json" output on standard input and prints one line
# per snapshot: name, status, status name, error code, mapped path,
# identifier, error text (tab-separated). The keys of each snapshot come in
# name order, "statusName" last; metadata 0 is the identifier.
snapshot_rows() {
  local line name="" status="" code="" path="" id="" text=""
  local re_str='^ *"([A-Za-z0-9]+)": "(.*)",?$' re_num='^ *"([A-Za-z0-9]+)": (-?[0-9]+),?$'
  while IFS= read -r line; do
    if [[ "$line" =~ $re_num ]]; then
      case "${BASH_REMATCH[1]}" in
        status) status=${BASH_REMATCH[2]} ;; errorCode) code=${BASH_REMATCH[2]} ;;
      esac
    elif [[ "$line" =~ $re_str ]]; then
      case "${BASH_REMATCH[1]}" in
        name) name=${BASH_REMATCH[2]} ;; mappedPath) path=${BASH_REMATCH[2]} ;;
        0) id=${BASH_REMATCH[2]} ;; errorText) text=${BASH_REMATCH[2]} ;;
        statusName)
          printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$status" "${BASH_REMATCH[2]}" "$code" "${path:--}" \
            "${id:--}" "${text:--}"
          name="" status="" code="" path="" id="" text="" ;;
      esac
    fi
  done
}

declare -A previous=() gone_paths=()
failed=0
run_step() {
  local step=$1 number=$2 entry want rc=0 out rows name status sname code path id text target problems=""
  local devices pairs shown_path
  local -a names=() statuses=()
  entry=$(entry_of "$step")
  want=$(status_of "$step")
  echo
  echo "== step $number of ${#steps[@]}: $step (snaphost run $entry)"
  local logsize=0
  [ -f "$work/host.log" ] && logsize=$(stat -c %s "$work/host.log")
  out=$(snaphost run "$entry" --json --job "$job" --state "$snaps" --plugin "$plugin" 2> "$work/step.err") || rc=$?
  rows=$(snapshot_rows <<< "$out")
  devices=$(snaphost host devices --job "$job")
  pairs=$("$bin/symsim" --dir "$state" pairs "$array")
  echo "result: $rc"
  if [ -s "$work/step.err" ]; then sed 's/^/  /' "$work/step.err"; fi
  # A descriptor keeps the path of its last map after the unmap: the table
  # shows it only while the backup host still has that path.
  # Each column as wide as its widest entry.
  local w_name=8 w_status=6 w_code=5 w_path=11 w_id=10
  while IFS=$'\t' read -r name status sname code path id text; do
    [ -n "$name" ] || continue
    [ "${#name}" -le "$w_name" ] || w_name=${#name}
    [ "$((${#status} + 1 + ${#sname}))" -le "$w_status" ] || w_status=$((${#status} + 1 + ${#sname}))
    [ "${#code}" -le "$w_code" ] || w_code=${#code}
    [ "${#path}" -le "$w_path" ] || w_path=${#path}
    [ "${#id}" -le "$w_id" ] || w_id=${#id}
  done <<< "$rows"
  local row="  %-${w_name}s  %-${w_status}s  %-${w_code}s  %-${w_path}s  %-${w_id}s  %s\n"
  # shellcheck disable=SC2059
  printf "$row" SNAPSHOT STATUS ERROR "MAPPED PATH" IDENTIFIER "ERROR TEXT"
  while IFS=$'\t' read -r name status sname code path id text; do
    [ -n "$name" ] || continue
    shown_path=-
    if [ "$path" != - ] && grep -q "^$path " <<< "$devices"; then shown_path=$path; fi
    if [ "$path" != - ] && [ "$shown_path" = - ]; then gone_paths[$name]=$path; else unset "gone_paths[$name]"; fi
    # shellcheck disable=SC2059
    printf "$row" "$name" "$status $sname" "$code" "$shown_path" "$id" "$text"
    names+=("$name")
    statuses+=("$name=$status")
    local expect=${want:-${previous[$name]:-}}
    if [ -n "$expect" ] && [ "$status" != "$expect" ]; then problems+=" $name has status $status, not $expect;"; fi
    if [ "$code" != 0 ]; then problems+=" $name has error $code;"; fi
    previous[$name]=$status
  done <<< "$rows"
  if [ "$step" = prepare ]; then
    while IFS=$'\t' read -r name status sname code path id text; do
      [ -n "$name" ] && [ "$id" != - ] || continue
      target=${id##*-}
      echo "  $name: the plug-in chose target $target for source $(cut -d- -f2 <<< "$id")"
    done <<< "$rows"
  fi
  if [ "$step" = map ]; then
    while IFS=$'\t' read -r name status sname code path id text; do
      [ -n "$name" ] && [ "$path" != - ] && echo "  $name: the copy is at $path on the backup host"
    done <<< "$rows"
  fi
  if [ "$step" = delete ] && [ -n "$pairs" ]; then
    echo "  delete ends the snapshots on the host; their clone sessions stay on the array" \
      "($(grep -o 'state [0-9]* ([A-Za-z]*)' <<< "$pairs" | sort -u | paste -sd, -)) for the next prepare of the same" \
      "sources to reuse"
  fi
  [ "$rc" = 0 ] || problems+=" the entry point answered $rc;"
  [ "${#names[@]}" = 2 ] || problems+=" ${#names[@]} snapshots reported, not 2;"
  echo "-- copy sessions on $array (symsim pairs)"
  [ -z "$pairs" ] || sed 's/^/  /' <<< "$pairs"
  echo "-- the backup host's devices (snaphost host devices)"
  sed 's/^/  /' <<< "$devices"
  echo "demo: step $step result $rc statuses ${statuses[*]:-none}"
  if [ -n "$problems" ]; then
    echo "demo: step $step FAILED:$problems"
    # Its error lines and the lines that say what failed, without the
    # time and process id each line begins with.
    local logged
    logged=$(tail -c +"$((logsize + 1))" "$work/host.log" 2>/dev/null |
      grep -E ' ERROR |[Ff]ail|Operation not available' | grep -v 'Test-only switches' |
      sed -E 's/^[0-9-]+ [0-9:.]+ \[[0-9]+\] +//' | tail -n 20) || true
    if [ -n "$logged" ]; then
      echo "-- what the step wrote to the host log about it (the last 20 lines at most)"
      sed 's/^/  /' <<< "$logged"
    else
      echo "-- the step wrote no error line to the host log (DEMO_KEEP=1 keeps the whole log: host.log in the work directory)"
    fi
    failed=1
  fi
}

number=0
for step in "${steps[@]}"; do
  number=$((number + 1))
  run_step "$step" "$number"
  [ "$failed" = 0 ] || { echo "demo: stopped after the failed step $step"; exit 1; }
done

echo
echo "== the snapshots as the host keeps them (snaphost show)"
snaphost show --job "$job" --state "$snaps"
for name in $(printf '%s\n' "${!gone_paths[@]}" | sort); do
  echo "  $name: MAPPED PATH ${gone_paths[$name]} is what its last map left on the descriptor; the backup host no longer has it"
done
echo "demo: all ${#steps[@]} steps succeeded"
