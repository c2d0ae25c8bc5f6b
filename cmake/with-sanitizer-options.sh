#!/bin/sh
# Runs a program of a sanitized build (a test, a fuzzer's run) with the
# project's sanitizer settings added to the caller's, not put in their place:
# each VAR=VALUE before "--" becomes VAR=VALUE:<the caller's VAR> (just
# VALUE when the caller set none). What the caller set is kept (log_path, to
# collect the reports of child processes in files) and, coming last, wins
# over a setting of the project's.
#   with-sanitizer-options.sh ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=... -- PROGRAM [ARG...]
set -eu
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  name=${1%%=*}
  case "$name" in
    '' | [0-9]* | *[!A-Za-z0-9_]* | "$1")
      echo "with-sanitizer-options.sh: '$1' is not VAR=VALUE" >&2
      exit 2 ;;
  esac
  eval "given=\${$name-}"
  export "$name=${1#*=}${given:+:$given}"
  shift
done
if [ $# -lt 2 ]; then
  echo "usage: with-sanitizer-options.sh [VAR=VALUE...] -- PROGRAM [ARG...]" >&2
  exit 2
fi
shift
exec "$@"
