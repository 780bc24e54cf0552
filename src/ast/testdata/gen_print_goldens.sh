#!/bin/sh
# Regenerates print_oracle.golden: the printed forms of type references,
# arguments and directives as graphql-js (a test-only oracle, never a
# dependency of the service) prints them. The package is cached outside
# the repository; CI reads the committed golden and needs no npm.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cache="${NORQ_TEST_CACHE:-/tmp/norq-test-cache}/graphql"
mkdir -p "$cache"
if [ ! -d "$cache/node_modules/graphql" ]; then
  (cd "$cache" && npm install --no-audit --no-fund --loglevel=error graphql@16)
fi
NODE_PATH="$cache/node_modules" node "$here/print_oracle.cjs" >"$here/print_oracle.golden"
