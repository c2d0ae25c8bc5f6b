# What both parts of the demo (lifecycle.sh, smis.sh) share; sourced, not run.
# It sets here (this folder), root (the checkout), build (OM_BUILD_DIR,
# default build/ of the checkout, as an absolute path) and bin, and defines
# demo_require and demo_password.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${OM_BUILD_DIR:-$root/build}
# How to make what is missing, with the build tree the demo was given.
demo_build_hint="build the demo's programs first: ${OM_BUILD_DIR:+BUILD_DIR=$OM_BUILD_DIR }TARGETS=demo-programs scripts/build.sh (or scripts/build.sh for everything)"
build=$(cd "$build" 2>/dev/null && pwd) || {
  echo "demo: build tree '${OM_BUILD_DIR:-$root/build}' not found: $demo_build_hint" >&2
  exit 2
}
bin=$build/bin

# Stops the part when a program or library it runs is not built.
demo_require() {
  local f
  for f in "$@"; do
    [ -e "$f" ] || { echo "demo: $f is missing: $demo_build_hint" >&2; exit 2; }
  done
}

# Fresh random text for the provider's password, printed for the caller to
# keep in a variable (the caller writes it with printf, a builtin, so it never
# is a process argument).
demo_password() {
  od -An -tx1 -N16 /dev/urandom | tr -d ' \n'
}
