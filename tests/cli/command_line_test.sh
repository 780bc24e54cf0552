#!/usr/bin/env bash
# Runs the vorl-norq executable with a table of command lines and checks
# each exit status and what it wrote to standard error.
#
# Usage: command_line_test.sh <path to vorl-norq>
set -uo pipefail

bin=${1:?usage: $0 <vorl-norq>}
bin=$(realpath "$bin")
failures=0
# Each run may write a default configuration file: keep them out of the
# caller's directory.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
start_line='level=info msg="Starting Vorl Norq '
debug_line='level=debug msg="Enabling debug-level output"'

# check NAME ENV STATUS MUST_CONTAIN MUST_NOT_CONTAIN -- ARGS...
# ENV is a VORL_LOGLEVEL value, or "-" for unset; an empty pattern is no
# check.
check() {
  local name=$1 env=$2 want_status=$3 want=$4 unwanted=$5
  shift 6
  local err status
  if [ "$env" = "-" ]; then
    err=$(env -u VORL_LOGLEVEL "$bin" "$@" 2>&1 >/dev/null)
  else
    err=$(VORL_LOGLEVEL=$env "$bin" "$@" 2>&1 >/dev/null)
  fi
  status=$?
  local ok=1
  [ "$status" -eq "$want_status" ] || ok=0
  if [ -n "$want" ] && [[ "$err" != *"$want"* ]]; then ok=0; fi
  if [ -n "$unwanted" ] && [[ "$err" == *"$unwanted"* ]]; then ok=0; fi
  if [ "$ok" -eq 1 ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: status $status (want $want_status)"
    [ -z "$want" ] || echo "     want stderr to contain: $want"
    [ -z "$unwanted" ] || echo "     want stderr without: $unwanted"
    echo "     stderr was:"
    printf '%s\n' "$err" | sed 's/^/       /'
    failures=$((failures + 1))
  fi
}

check "no arguments" - 0 "$start_line" "$debug_line" --
check "help -h" - 0 "Usage of $bin:" "$start_line" -- -h
check "help -help lists the flags" - 0 '  -conf string' "$start_line" -- -help
check "help shows the default" - 0 '(default "./vorl_kesp.conf")' "" -- --help
check "undeclared flag" - 2 "flag provided but not defined: -x" "$start_line" -- -x
check "undeclared flag prints usage" - 2 "Usage of $bin:" "" -- -x
check "bad boolean" - 2 'invalid boolean value "x" for -debug: parse error' "$start_line" -- -debug=x
check "missing value" - 2 "flag needs an argument: -c" "" -- -c
check "c then conf" - 0 "$start_line" "" -- -c first.conf -conf second.conf
check "debug flag" - 0 "$debug_line" "" -- -debug
check "debug wins over VORL_LOGLEVEL=error" error 0 "$debug_line" "" -- -debug
check "debug level still logs info" error 0 "$start_line" "" -- -debug
check "VORL_LOGLEVEL=error hides info" error 0 "" "$start_line" --
check "VORL_LOGLEVEL=ERROR is lower-cased" ERROR 0 "" "$start_line" --
check "unknown VORL_LOGLEVEL gives info" loud 0 "$start_line" "$debug_line" --
check "debug=false leaves info" - 0 "$start_line" "$debug_line" -- -debug=false

# Configuration: a missing file is written with the defaults, owner-only.
rm -f missing.conf
check "missing file goes on" - 0 "No config file found, writing default to missing.conf" "" -- -c missing.conf
if [ -f missing.conf ] && [ "$(stat -c %a missing.conf)" = 600 ] &&
  grep -q '^    "listen_port": 9090,$' missing.conf; then
  echo "ok   default file written"
else
  echo "FAIL default file written: missing, wrong mode or content"
  failures=$((failures + 1))
fi
if [ -f second.conf ] && [ ! -e first.conf ]; then
  echo "ok   the later of -c and -conf is loaded"
else
  echo "FAIL the later of -c and -conf is loaded"
  failures=$((failures + 1))
fi
printf '{"log_level": "loud"}' >bad-level.conf
check "invalid log_level ends with 1" - 1 'Invalid log level \"loud\" specified in config, must be error, warn, debug or info. ' "$start_line" -- -c bad-level.conf
check "VORL_LOGLEVEL hides invalid log_level" warn 0 "" "Invalid log level" -- -c bad-level.conf
printf '{"log_level": "Error"}' >error-level.conf
check "log_level in mixed case" - 0 "" "$start_line" -- -c error-level.conf
check "debug wins over log_level" - 0 "$debug_line" "" -- -debug -c error-level.conf
printf '{' >broken.conf
check "invalid JSON ends with 1" - 1 "Couldn't unmarshal configuration: " "$start_line" -- -c broken.conf

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
