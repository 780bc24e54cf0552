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
# check. STATUS "serving" means the process must still be running once the
# wanted text appeared (or after a second when nothing is wanted, as at
# error level nothing is written); it is then killed. A process gets up to
# a minute to write the wanted text or to exit: under a full parallel test
# run a sanitizer build can take seconds to start.
check() {
  local name=$1 env=$2 want_status=$3 want=$4 unwanted=$5
  shift 6
  local err status pid threads=""
  # Emptied before the start, not by the process's own redirection: until
  # that ran, the wait below would find the previous run's text.
  : >stderr.txt
  if [ "$env" = "-" ]; then
    env -u VORL_LOGLEVEL "$bin" "$@" 2>stderr.txt >/dev/null &
  else
    VORL_LOGLEVEL=$env "$bin" "$@" 2>stderr.txt >/dev/null &
  fi
  pid=$!
  local tries=0
  while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 600 ]; do
    if [ "$want_status" != serving ]; then
      sleep 0.1
      tries=$((tries + 1))
      continue
    fi
    if [ -n "$want" ] && grep -qF -- "$want" stderr.txt; then break; fi
    if [ -z "$want" ] && [ "$tries" -ge 10 ]; then break; fi
    sleep 0.1
    tries=$((tries + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    status=serving
    threads=$(grep -E '^(State|Threads):' "/proc/$pid/status" 2>/dev/null | tr '\n\t' '  ')
    kill "$pid"
    wait "$pid" 2>/dev/null
  else
    wait "$pid"
    status=$?
  fi
  err=$(cat stderr.txt)
  local ok=1
  [ "$status" = "$want_status" ] || ok=0
  if [ -n "$want" ] && [[ "$err" != *"$want"* ]]; then ok=0; fi
  if [ -n "$unwanted" ] && [[ "$err" == *"$unwanted"* ]]; then ok=0; fi
  if [ "$ok" -eq 1 ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: status $status (want $want_status) after $tries tenths of a second"
    [ "$status" != serving ] || echo "     the process was then: $threads"
    [ -z "$want" ] || echo "     want stderr to contain: $want"
    [ -z "$unwanted" ] || echo "     want stderr without: $unwanted"
    echo "     stderr was:"
    printf '%s\n' "$err" | sed 's/^/       /'
    failures=$((failures + 1))
  fi
}

check "no arguments" - serving "$start_line" "$debug_line" --
check "help -h" - 0 "Usage of $bin:" "$start_line" -- -h
check "help -help lists the flags" - 0 '  -conf string' "$start_line" -- -help
check "help shows the default" - 0 '(default "./vorl_kesp.conf")' "" -- --help
check "undeclared flag" - 2 "flag provided but not defined: -x" "$start_line" -- -x
check "undeclared flag prints usage" - 2 "Usage of $bin:" "" -- -x
check "bad boolean" - 2 'invalid boolean value "x" for -debug: parse error' "$start_line" -- -debug=x
check "missing value" - 2 "flag needs an argument: -c" "" -- -c
check "c then conf" - serving "$start_line" "" -- -c first.conf -conf second.conf
check "debug flag" - serving "$debug_line" "" -- -debug
check "debug wins over VORL_LOGLEVEL=error" error serving "$debug_line" "" -- -debug
check "debug level still logs info" error serving "$start_line" "" -- -debug
check "VORL_LOGLEVEL=error hides info" error serving "" "$start_line" --
check "VORL_LOGLEVEL=ERROR is lower-cased" ERROR serving "" "$start_line" --
check "unknown VORL_LOGLEVEL gives info" loud serving "$start_line" "$debug_line" --
check "debug=false leaves info" - serving "$start_line" "$debug_line" -- -debug=false

# Configuration: a missing file is written with the defaults, owner-only.
rm -f missing.conf
# The start line comes after the file was written, so wait for it.
check "missing file goes on" - serving "$start_line" "" -- -c missing.conf
if grep -qF "No config file found, writing default to missing.conf" stderr.txt; then
  echo "ok   missing file announced"
else
  echo "FAIL missing file announced"
  failures=$((failures + 1))
fi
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
check "VORL_LOGLEVEL hides invalid log_level" warn serving "" "Invalid log level" -- -c bad-level.conf
printf '{"log_level": "Error"}' >error-level.conf
check "log_level in mixed case" - serving "" "$start_line" -- -c error-level.conf
check "debug wins over log_level" - serving "$debug_line" "" -- -debug -c error-level.conf
printf '{' >broken.conf
check "invalid JSON ends with 1" - 1 "Couldn't unmarshal configuration: " "$start_line" -- -c broken.conf

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
