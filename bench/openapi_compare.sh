#!/usr/bin/env bash
# Request bodies validated per second by the OpenAPI value validator beside
# ajv on the same schema and body (bench/testdata/openapi_order_*.json), and
# the time to load and validate a 1 MB OpenAPI 3.0 document beside the
# plain JSON decode of the same text (the load is held to at most 10 times
# the decode; both run in the same benchmark process). ajv is a
# test-only tool: it is installed with npm into a cache directory
# (NORQ_TEST_CACHE, default /tmp/norq-test-cache), never into the tree.
# NORQ_BENCH_CPUS (default 2,3) pins both runs to the same cores.
#
#   bench/openapi_compare.sh <build dir>   (an optimised build with NORQ_BENCH=ON)
set -euo pipefail

BUILD=${1:?usage: openapi_compare.sh <build dir>}
BENCH="$BUILD/bench/norq_openapi_bench"
[ -x "$BENCH" ] || { echo "openapi_compare: $BENCH not built" >&2; exit 1; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${NORQ_TEST_CACHE:-/tmp/norq-test-cache}/ajv
AJV_VERSION=${NORQ_AJV_VERSION:-8.17.1}
CPUS=${NORQ_BENCH_CPUS:-2,3}

if [ ! -f "$CACHE/node_modules/ajv/package.json" ]; then
  mkdir -p "$CACHE"
  npm install --prefix "$CACHE" --no-audit --no-fund --loglevel=error "ajv@$AJV_VERSION" >&2
fi

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
ajv_line=$(NODE_PATH="$CACHE/node_modules" taskset -c "$CPUS" node "$ROOT/bench/openapi_ajv.js")
ajv_rate=$(echo "$ajv_line" | awk '{print $NF}')
norq_json=$(taskset -c "$CPUS" "$BENCH" --benchmark_format=json --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true)
rate() {
  echo "$norq_json" | awk -v name="$1" -v field="$2" -F': ' '
    $0 ~ "\"name\": \"" name "\"" { hit = 1 }
    hit && $0 ~ "\"" field "\"" { gsub(/[ ,]/, "", $2); print $2; exit }'
}
bodies=$(rate "BM_ValidateBodies/real_time_median" items_per_second)
doc_ms=$(rate "BM_LoadAndValidateDocument_median" real_time)
doc_cpu_ms=$(rate "BM_LoadAndValidateDocument_median" cpu_time)
decode_ms=$(rate "BM_DecodeDocument_median" real_time)
decode_cpu_ms=$(rate "BM_DecodeDocument_median" cpu_time)

echo "$ajv_line"
printf 'norq bodies/s: %.0f\n' "$bodies"
awk -v n="$bodies" -v a="$ajv_rate" 'BEGIN { printf "ratio norq/ajv: %.2f\n", n / a }'
printf 'norq load and validate 1 MB document: %.1f ms (cpu %.1f ms)\n' "$doc_ms" "$doc_cpu_ms"
printf 'plain JSON decode of the same text: %.1f ms (cpu %.1f ms)\n' "$decode_ms" "$decode_cpu_ms"
awk -v l="$doc_cpu_ms" -v d="$decode_cpu_ms" 'BEGIN { printf "ratio load/decode (cpu): %.1f\n", l / d }'
