#!/usr/bin/env bash
# The demo's second part on a built tree: the plug-in's generic SMI-S engine,
# driven as a C++ host drives it, on two vendors' simulated SMI-S providers.
# Two smis-sim processes (IBM SVC in root/ibm, 3PAR in root/tpd) start on the
# shipped fixtures, each with its vendor's masking scene (the backup host's
# ports) and the demo's scene from scripts/demo/smis/ (the database volume
# to snapshot). Per provider, snaphost runs one snapshot object, run after
# run on one state file (snaphost smis run), through:
#
#   IsSupported CheckArrayExistence -> PrepareSnap SnapCreate ->
#   MapSnap IsSnapMapped -> UnmapSnap IsSnapMapped -> (the source is
#   written) -> SnapRestore -> SnapDelete -> GetSnapStatus
#
# After each step it prints the operations' results, what the snapshot object
# holds (its status, which only PrepareSnap, SnapCreate, SnapRestore and
# SnapSyncOp set, and its sync path) and, from smis-sim ctl show, what the
# provider holds: the source and target volumes (with their content) and the
# relation between them with its state, named beside its number, and its
# path (GetSyncPathFromTargetAndSource, run on a copy of the state file). A step fails when snaphost does not report
# full success, an operation answers another result than expected, or the
# restore does not bring the snapshot's content back; the script then stops
# with exit status 1. Whatever it started is stopped by process id when it
# ends, also on a failure or an interrupt.
#
# Settings (environment):
#   OM_BUILD_DIR  the build tree (default: build/ of the checkout)
#   DEMO_KEEP=1   keep the work directory (state, logs, jobs) and print it
#   TMPDIR        where the work directory is made (default /tmp)
#
# The providers' password is made afresh for each run and kept in one file
# of the work directory (mode 0600) that smis-sim and snaphost read: it is on
# no command line, in no job, state file or log.
set -euo pipefail
umask 077
unset OMSO_HOST_CONFIG SYMSIM_DIR

source "$(dirname "$0")/common.sh"
plugin=$build/lib/libomso_symm.so
adapter=$build/lib/libsnaphost_smis.so
smis_user=demo-admin

demo_require "$bin/snaphost" "$bin/smis-sim" "$plugin" "$adapter"

# The providers: name, namespace, system, source volume (DeviceID and Name),
# masking scene, demo scene.
providers=(ibm tpd)
declare -A ns=([ibm]=root/ibm [tpd]=root/tpd)
declare -A vendor=([ibm]="IBM SVC" [tpd]=3PAR)
declare -A system=([ibm]=0000020060C14A2C [tpd]=3PAR-1400123)
declare -A source_id=([ibm]=40 [tpd]=60002AC0000000000000006800001234)
declare -A source_name=([ibm]=60050768018106A4A800000000000040 [tpd]=60002AC0000000000000006800001234)
declare -A masking=([ibm]=20-ibm-svc.json [tpd]=30-3par.json)
declare -A scene=([ibm]=ibm-svc.json [tpd]=3par.json)

work=$(mktemp -d "${TMPDIR:-/tmp}/omso-demo-smis-XXXXXX")
declare -A pid=() port=() admin=()
cleanup() {
  local rc=$? p
  for p in "${providers[@]}"; do
    if [ -n "${pid[$p]:-}" ]; then
      kill -TERM "${pid[$p]}" 2>/dev/null || true
      wait "${pid[$p]}" 2>/dev/null || true
      echo "demo: smis-sim $p (pid ${pid[$p]}) stopped"
    fi
  done
  exec 3<&- 4<&- 2>/dev/null || true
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

# The password, written by the shell itself.
password=$(demo_password)
printf '%s\n' "$password" > "$work/smis.pw"
unset password

ctl() {  # ctl PROVIDER COMMAND...
  local p=$1
  shift
  "$bin/smis-sim" ctl --admin-port "${admin[$p]}" --user "$smis_user" --password-file "$work/smis.pw" "$@"
}

# Starts a provider on loopback ports of its choice, read from what it
# prints once listening.
start_provider() {
  local p=$1 fd=$2 line
  mkfifo "$work/$p.out"
  "$bin/smis-sim" --user "$smis_user" --password-file "$work/smis.pw" --fixtures "$root/sim/smis/fixtures" \
    --admin-port 0 > "$work/$p.out" 2> "$work/$p.err" &
  pid[$p]=$!
  eval "exec $fd< \"\$work/\$p.out\""
  # Both ends are open: the FIFO's name goes (nothing left in a kept work
  # directory for a reader to wait on).
  rm -f "$work/$p.out"
  while IFS= read -r -t 60 line <&"$fd"; do
    echo "  $line"
    case "$line" in
      *"listening on "*" port "*) port[$p]=${line##* port }; port[$p]=${port[$p]%% *} ;;
      *"admin on port "*) admin[$p]=${line##*admin on port }; break ;;
    esac
  done
  if ! [[ "${port[$p]:-}" =~ ^[0-9]+$ && "${admin[$p]:-}" =~ ^[0-9]+$ ]]; then
    echo "demo: smis-sim $p did not come up:" >&2
    cat "$work/$p.err" >&2
    exit 1
  fi
  echo "smis-sim $p: pid ${pid[$p]}"
  ctl "$p" load "$root/sim/smis/fixtures/masking/${masking[$p]}" > /dev/null
  ctl "$p" load "$here/smis/${scene[$p]}" > /dev/null
}

echo "== part two: the generic SMI-S engine on two simulated SMI-S providers"
fd=3
for p in "${providers[@]}"; do
  echo "== ${vendor[$p]} provider ($p, ${ns[$p]}): smis-sim with the shipped fixtures, host A's masking scene and scripts/demo/smis/${scene[$p]}"
  start_provider "$p" "$fd"
  fd=$((fd + 1))
  # The job, with this run's paths and port put in by the shell.
  text=$(<"$here/smis/job.json")
  text=${text//\"@PORT@\"/${port[$p]}}
  text=${text//@PROVIDER@/$p}
  text=${text//@NAMESPACE@/${ns[$p]}}
  text=${text//@USER@/$smis_user}
  text=${text//@SYSTEM@/${system[$p]}}
  text=${text//@SOURCE@/${source_name[$p]}}
  text=${text//@WORK@/$work}
  printf '%s\n' "$text" > "$work/$p.json"
done
unset text

# The provider's view of the pair: the source and target volume lines (with
# their content) and the relation lines between them.
show_pair() {
  local p=$1 target=$2 target_id="" line
  local shown
  shown=$(ctl "$p" show "${ns[$p]}")
  if [ -n "$target" ]; then
    target_id=$(sed -n "s/^volume \([^ ]*\) name=$target .*/\1/p" <<< "$shown")
  fi
  while IFS= read -r line; do
    case "$line" in
      "volume ${source_id[$p]} "*) echo "  source $line" ;;
      "volume "*) [ -n "$target_id" ] && [[ "$line" == "volume $target_id "* ]] && echo "  target $line" ;;
      "relation ${source_id[$p]} -> "*) [ -n "$target_id" ] && [[ "$line" == *"-> $target_id "* ]] && echo "  $line" ;;
    esac
  done <<< "$shown"
  [ -n "$target_id" ] || echo "  target: none on the provider"
  return 0
}

# The object's status (m_Status) by number.
object_status_name() {
  case "$1" in
    0) echo "none yet" ;; 1) echo prepared ;; 2) echo "prepare failed" ;; 5) echo created ;;
    6) echo "create failed" ;; 22) echo restored ;; 23) echo "restore failed" ;; *) echo other ;;
  esac
}
# A relation's SyncState by number.
sync_states=(Unknown Other Initialized PrepareInProgress Prepared ResyncInProgress Synchronized FractureInProgress
  QuiesceInProgress Quiesced RestoreInProgress Idle Broken Fractured Frozen CopyInProgress)
name_sync_state() {  # reads show_pair lines, prints them with the state's name
  local line n
  while IFS= read -r line; do
    if [[ "$line" =~ \ syncState=([0-9]+)$ ]]; then
      n=${BASH_REMATCH[1]}
      line="$line (${sync_states[$n]:-unknown})"
    fi
    printf '%s\n' "$line"
  done
}

# An object path, one key a line: "[//host:port/]namespace:Class" on the
# first line, then each key=value indented below it; a value that is itself
# an object path (a relation's two ends) is shown the same way, indented
# further, its quotes unescaped.
format_path() {  # format_path INDENT TEXT
  awk -v pad="$1" -v text="$2" '
    function show(p, ind,   colon, dot, head, keys, i, c, q, part, n, parts, eq, key, v) {
      head = ""
      if (substr(p, 1, 2) == "//") { i = index(substr(p, 3), "/"); head = substr(p, 1, i + 2); p = substr(p, i + 3) }
      colon = index(p, ":"); dot = index(substr(p, colon + 1), ".")
      if (colon == 0 || dot == 0) { print ind p; return }
      print ind head substr(p, 1, colon + dot - 1)
      keys = substr(p, colon + dot + 1); n = 0; part = ""; q = 0
      for (i = 1; i <= length(keys); i++) {
        c = substr(keys, i, 1)
        if (c == "\\") { part = part c substr(keys, i + 1, 1); i++; continue }
        if (c == "\"") q = !q
        if (c == "," && !q) { parts[++n] = part; part = ""; continue }
        part = part c
      }
      parts[++n] = part
      for (i = 1; i <= n; i++) {
        eq = index(parts[i], "="); key = substr(parts[i], 1, eq - 1); v = substr(parts[i], eq + 1)
        if (v ~ /^".*"$/ && v ~ /^"[A-Za-z0-9_\/]+:[A-Za-z0-9_]+\./) {
          v = substr(v, 2, length(v) - 2); gsub(/\\"/, "\"", v); gsub(/\\\\/, "\\", v)
          print ind "  " key " ="; show(v, ind "    ")
        } else print ind "  " key "=" v
      }
    }
    BEGIN { show(text, pad) }'
}

# Each long path is shown whole once, under a short id (T1, R1, ...), and by
# that id afterwards.
declare -A path_id=()
path_count_T=0 path_count_R=0
name_path() {  # name_path KIND(T|R) LABEL PATH: prints the label with the id, and the path the first time
  local kind=$1 label=$2 path=$3 id count
  id=${path_id[$path]:-}
  if [ -n "$id" ]; then
    echo "  $label: $id, as shown before"
    return
  fi
  count=path_count_$kind
  printf -v "$count" '%d' $((${!count} + 1))
  id=$kind${!count}
  path_id[$path]=$id
  echo "  $label, $id from here on:"
  format_path "    " "$path"
}

# What the snapshot object holds after a run (from snaphost's summary), and
# the relation's path as the provider answers it, looked up on a copy of the
# state file so that the demo's object stays as the steps left it.
status_told=0
show_object() {
  local out=$1 status target target_path sync
  status=$(sed -n 's/^snapshot demo-db .*: status \(-\?[0-9]*\), target .*/\1/p' <<< "$out")
  target=$(sed -n 's/^snapshot demo-db .*, target \([^ ]*\)$/\1/p' <<< "$out")
  target_path=$(sed -n 's/^  target path: *//p' <<< "$out")
  sync=$(sed -n 's/^  sync path: *//p' <<< "$out")
  echo "-- the snapshot object (its fields, kept in the state file)"
  echo "  m_Status $status ($(object_status_name "$status"))"
  if [ "$status_told" = 0 ]; then
    echo "    (set only by PrepareSnap, SnapCreate, SnapRestore and SnapSyncOp;"
    echo "     the other operations answer their result and leave it)"
    status_told=1
  fi
  echo "  target: ${target:--}"
  if [ "${target_path:--}" = - ]; then echo "  target path: -"; else name_path T "target path" "$target_path"; fi
  if [ "${sync:--}" = - ]; then echo "  sync path: none (the object keeps none on these providers)"
  else name_path R "sync path" "$sync"; fi
}
relation_path() {
  local p=$1 job=$2 state=$3 found
  cp "$state" "$work/lookup.state"
  found=$("$bin/snaphost" smis run GetSyncPathFromTargetAndSource --job "$job" --state "$work/lookup.state" \
    --plugin "$plugin" --adapter "$adapter" 2> /dev/null | sed -n 's/^    sync path: *//p') || true
  rm -f "$work/lookup.state"
  if [ -z "$found" ]; then echo "  the relation's path (GetSyncPathFromTargetAndSource): not found"
  else name_path R "the relation's path (GetSyncPathFromTargetAndSource)" "$found"; fi
}

content_of() {  # content_of PROVIDER DEVICEID
  ctl "$1" show "${ns[$1]}" | sed -n "s/^volume $2 .* content=\([^ ]*\).*/\1/p"
}

steps=(
  "IsSupported CheckArrayExistence|1 0"
  "PrepareSnap SnapCreate|1 5"
  "MapSnap IsSnapMapped|0 9"
  "UnmapSnap IsSnapMapped|0 14"
  "SnapRestore|22"
  "SnapDelete|20"
  "GetSnapStatus|24"
)
failed=0
for p in "${providers[@]}"; do
  job=$work/$p.json
  state=$work/$p.state
  target="" snap_content=""
  number=0
  for entry in "${steps[@]}"; do
    ops=${entry%%|*}
    want=${entry##*|}
    number=$((number + 1))
    echo
    if [ "$ops" = SnapRestore ]; then
      echo "-- the source is written after the snapshot (smis-sim ctl write)"
      ctl "$p" write "${ns[$p]}" "${source_id[$p]}" "written-after-the-snapshot" > /dev/null
      echo "  source content now $(content_of "$p" "${source_id[$p]}")"
    fi
    echo "== ${vendor[$p]} step $number of ${#steps[@]}: snaphost smis run $ops"
    rc=0
    # shellcheck disable=SC2086
    out=$("$bin/snaphost" smis run $ops --job "$job" --state "$state" --plugin "$plugin" --adapter "$adapter" \
      2> "$work/step.err") || rc=$?
    # The results as snaphost prints them; its summary of the object follows,
    # told field by field.
    grep -v -e '^snapshot demo-db ' -e '^  target path:' -e '^  sync path:' <<< "$out" | sed 's/^/  /'
    if [ -s "$work/step.err" ]; then sed 's/^/  /' "$work/step.err"; fi
    got=$(awk '$1 == "demo-db" && NF >= 5 && $3 ~ /^-?[0-9]+$/ { printf "%s%s", sep, $3; sep = " " }' <<< "$out")
    seen=$(sed -n 's/^snapshot demo-db .*, target \([^ ]*\)$/\1/p' <<< "$out")
    [ "$seen" = - ] || [ -z "$seen" ] || target=$seen
    show_object "$out"
    echo "-- on the provider (smis-sim ctl show ${ns[$p]})"
    pair=$(show_pair "$p" "$target")
    name_sync_state <<< "$pair"
    if grep -q "^  relation " <<< "$pair"; then relation_path "$p" "$job" "$state"; fi
    problems=""
    [ "$rc" = 0 ] || problems+=" snaphost answered $rc;"
    [ "$got" = "$want" ] || problems+=" results '$got', not '$want';"
    if [ "$ops" = "PrepareSnap SnapCreate" ]; then
      snap_content=$(content_of "$p" "${source_id[$p]}")
    fi
    if [ "$ops" = SnapRestore ]; then
      now=$(content_of "$p" "${source_id[$p]}")
      echo "  source content after the restore: $now (at the snapshot: $snap_content)"
      [ "$now" = "$snap_content" ] || problems+=" the source holds '$now', not the snapshot's '$snap_content';"
    fi
    echo "demo: $p $ops -> ${got:-nothing}"
    if [ -n "$problems" ]; then
      echo "demo: $p step $ops FAILED:$problems"
      failed=1
      break
    fi
  done
  [ "$failed" = 0 ] || break
done

if [ "$failed" != 0 ]; then
  echo "demo: part two stopped after a failed step"
  exit 1
fi
echo
echo "demo: part two: all ${#steps[@]} steps succeeded on ${vendor[ibm]} and ${vendor[tpd]}"
