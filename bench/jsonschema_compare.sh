#!/usr/bin/env bash
# Validations per second of the JSON Schema 2020-12 validator beside ajv on
# the same request-body schema and body (bench/testdata/jsonschema_*.json).
# ajv is a test-only tool: it is installed with npm into a cache directory
# (NORQ_TEST_CACHE, default /tmp/norq-test-cache), never into the tree.
#
#   bench/jsonschema_compare.sh <build dir>   (an optimised build with NORQ_BENCH=ON)
set -euo pipefail

BUILD=${1:?usage: jsonschema_compare.sh <build dir>}
BENCH="$BUILD/bench/norq_jsonschema_bench"
[ -x "$BENCH" ] || { echo "jsonschema_compare: $BENCH not built" >&2; exit 1; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${NORQ_TEST_CACHE:-/tmp/norq-test-cache}/ajv
AJV_VERSION=${NORQ_AJV_VERSION:-8.17.1}

if [ ! -f "$CACHE/node_modules/ajv/package.json" ]; then
  mkdir -p "$CACHE"
  npm install --prefix "$CACHE" --no-audit --no-fund --loglevel=error "ajv@$AJV_VERSION" >&2
fi

ajv_line=$(NODE_PATH="$CACHE/node_modules" node "$ROOT/bench/jsonschema_ajv.js")
ajv_rate=$(echo "$ajv_line" | awk '{print $NF}')
norq_json=$("$BENCH" --benchmark_filter='BM_ValidateBody/use_number:1$' --benchmark_format=json \
  --benchmark_min_time=3)
norq_rate=$(echo "$norq_json" | awk -F': ' '/"items_per_second"/ {gsub(/[ ,]/, "", $2); print $2; exit}')

echo "$ajv_line"
printf 'norq validations/s: %.0f\n' "$norq_rate"
awk -v n="$norq_rate" -v a="$ajv_rate" 'BEGIN { printf "ratio norq/ajv: %.2f\n", n / a }'
