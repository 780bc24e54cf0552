#!/usr/bin/env bash
# "PurgeAnalyticsData" end to end: the Go gateway stand-in
# (tools/rpc/analyticsload) pushes batches of 1,000 records over several
# connections through the real vorl-norq into PostgreSQL (the raw, GraphQL
# and MCP tables and the three aggregate tables), and the records per second
# are printed beside COPY of the same raw rows through psql. With
# NORQ_BENCH_E2E_PROFILE=1 the server runs under a perf profile (software
# clock, DWARF call graphs) and the share of its CPU time per stage is
# printed: the RPC transport, decoding the batch, the intake checks, the
# roll-ups and each writer (an aggregate writer's share includes its own
# roll-up). Time the server spends waiting on PostgreSQL is no CPU time and
# shows in no share.
#
#   bench/analytics_e2e.sh <build dir>   (an optimised build with NORQ_BENCH=ON,
#                                         vorl-norq and norq_rpc_functions_seed built)
#
# Needs NORQ_TEST_PG_DSN (a schema of its own is made and dropped), redis-server,
# psql, Go and, for the profile, perf. NORQ_BENCH_E2E_CONNS (default 4),
# NORQ_BENCH_E2E_BATCHES (calls per connection, default 25) and
# NORQ_BENCH_E2E_RECORDS (records per call, default 1000) shape the load;
# NORQ_BENCH_E2E_REPORT names a file to keep the whole profile report in.
set -euo pipefail

BUILD=${1:?usage: analytics_e2e.sh <build dir>}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
NORQ="$BUILD/src/cmd/vorl-norq/vorl-norq"
SEED="$BUILD/bench/norq_rpc_functions_seed"
for f in "$NORQ" "$SEED"; do
  [ -x "$f" ] || { echo "analytics_e2e: $f not built" >&2; exit 1; }
done
: "${NORQ_TEST_PG_DSN:?NORQ_TEST_PG_DSN is not set}"
CONNS=${NORQ_BENCH_E2E_CONNS:-4}
BATCHES=${NORQ_BENCH_E2E_BATCHES:-25}
RECORDS=${NORQ_BENCH_E2E_RECORDS:-1000}

# shellcheck source=ports.sh
source "$(dirname "$0")/ports.sh"

DIR=$(mktemp -d)
PIDS=()
SCHEMA="e2ebench_$$"
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  psql "$NORQ_TEST_PG_DSN" -X -q -c "SET client_min_messages = warning" \
    -c "DROP SCHEMA IF EXISTS $SCHEMA CASCADE" > /dev/null || true
  rm -rf "$DIR"
}
trap cleanup EXIT

(cd "$ROOT/tools" && go build -buildvcs=false -o "$DIR/analyticsload" ./rpc/analyticsload)

REDIS_PORT=$(free_port)
redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --save '' --appendonly no \
  --dir "$DIR" > "$DIR/redis.log" 2>&1 &
PIDS+=($!)
wait_port "$REDIS_PORT"

ORG=5f1e00000000000000000e2e
KEY=e2e-session-key
psql "$NORQ_TEST_PG_DSN" -X -q -v ON_ERROR_STOP=1 -c "CREATE SCHEMA $SCHEMA"
PG_DSN="$NORQ_TEST_PG_DSN options='-c search_path=$SCHEMA'"
"$SEED" "$PG_DSN" "$ORG" 1 "$ROOT/src/gateway/apidef/testdata/api_definition_full.json" > /dev/null
redis-cli -p "$REDIS_PORT" SET "vorl-admin-api-$KEY" \
  "{\"UserData\":{\"org_id\":\"$ORG\",\"id\":\"e2e\"}}" > /dev/null

RPC_PORT=$(free_port)
# The SQL store has no selective writer: it is switched off rather than
# logging "Not supported" for every batch.
cat > "$DIR/vorl_kesp.conf" <<CONF
{"listen_port": $RPC_PORT, "http_port": $(free_port),
 "storage": {"type": "redis", "addrs": ["127.0.0.1:$REDIS_PORT"]},
 "analytics": {"type": "postgres", "connection_string": "$PG_DSN"},
 "dont_store_selective": true}
CONF
"$NORQ" -c "$DIR/vorl_kesp.conf" > "$DIR/norq.log" 2>&1 &
NORQ_PID=$!
PIDS+=("$NORQ_PID")
wait_port "$RPC_PORT"
# The writers make their tables when the store connects, after the port
# opens; the MCP aggregate writer comes last.
for _ in $(seq 200); do
  made=$(psql "$PG_DSN" -X -qAt -c "SELECT to_regclass('vorl_mcp_aggregated') IS NOT NULL")
  [ "$made" = t ] && break
  sleep 0.05
done

PERF_PID=""
if [ "${NORQ_BENCH_E2E_PROFILE:-0}" = 1 ]; then
  perf record -e cpu-clock -F 499 --call-graph dwarf,16384 -p "$NORQ_PID" -o "$DIR/perf.data" \
    > "$DIR/perf.log" 2>&1 &
  PERF_PID=$!
  sleep 1
fi
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$DIR/analyticsload" -addr "127.0.0.1:$RPC_PORT" -key "$KEY" -org "$ORG" \
  -conns "$CONNS" -batches "$BATCHES" -records "$RECORDS" | tee "$DIR/load.txt"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$PERF_PID" ]; then
  kill -INT "$PERF_PID" 2>/dev/null || { echo "analytics_e2e: perf ended early:" >&2; cat "$DIR/perf.log" >&2; PERF_PID=""; }
  wait "$PERF_PID" 2>/dev/null || true
fi

psql_() { psql "$PG_DSN" -X -v ON_ERROR_STOP=1 -qAt "$@"; }
for t in vorl_analytics vorl_analytics_graph vorl_analytics_mcp vorl_aggregated vorl_graph_aggregated vorl_mcp_aggregated; do
  echo "$t rows: $(psql_ -c "SELECT count(*) FROM $t")"
done
# COPY of the stored raw rows into an empty copy of the table, timed by the
# server's clock inside one psql session.
psql_ -c "\\copy vorl_analytics TO '$DIR/raw.csv' CSV"
psql_ -c "CREATE TABLE raw_copy (LIKE vorl_analytics INCLUDING ALL)"
psql_ -c "SELECT extract(epoch FROM clock_timestamp())" -c "\\copy raw_copy FROM '$DIR/raw.csv' CSV" \
  -c "SELECT extract(epoch FROM clock_timestamp())" > "$DIR/copy.times"
raw_rows=$(psql_ -c "SELECT count(*) FROM vorl_analytics")
copy_s=$(echo "$(tail -n 1 "$DIR/copy.times") - $(head -n 1 "$DIR/copy.times")" | bc -l)
rate=$(sed -n 's/.*records_per_second \([0-9]*\).*/\1/p' "$DIR/load.txt")
copy_rate=$(echo "$raw_rows / $copy_s" | bc -l)
printf 'end to end %s records/s, COPY of the raw rows %.0f rows/s, ratio %.3f\n' \
  "$rate" "$copy_rate" "$(echo "$rate / $copy_rate" | bc -l)"

if [ -n "$PERF_PID" ]; then
  perf report -i "$DIR/perf.data" --children --sort symbol -g none --stdio 2> /dev/null \
    > "$DIR/report.txt"
  [ -n "${NORQ_BENCH_E2E_REPORT:-}" ] && cp "$DIR/report.txt" "$NORQ_BENCH_E2E_REPORT"
  total=$(perf report -i "$DIR/perf.data" --sort comm -g none --stdio 2> /dev/null |
    awk '/%/ {s += $1} END {print s}')
  share() {  # the children share of the first symbol matching $2
    p=$(grep -F "$2" "$DIR/report.txt" | head -n 1 | awk '{print $1}' || true)
    printf '  %-40s %s\n' "$1" "${p:-0%}"
  }
  echo "share of the server's CPU samples (of ${total}% sampled):"
  share "RPC request decoding (gob)" "GobRequestDecoder::Decode"
  share "intake: decoding and checks" "storage::(anonymous namespace)::AcceptBatch"
  share "  batch decoding (JSON)" "storage::getAnalyticsAndOrgID"
  share "raw writers together" "store::SQLStore::StoreAnalytics"
  share "  raw writer" "sqldb::SQLUlvo::WriteData"
  share "  GraphQL writer" "sqldb::GraphSQLUlvo::WriteData"
  share "  MCP writer" "sqldb::MCPSQLUlvo::WriteData"
  share "aggregate writers together" "store::SQLStore::StoreAggregateAnalytics"
  share "  aggregate writer" "sqldb::SQLAggregateUlvo::WriteData"
  share "  GraphQL aggregate writer" "sqldb::GraphSQLAggregateUlvo::WriteData"
  share "  MCP aggregate writer" "sqldb::MCPSQLAggregateUlvo::WriteData"
  share "  roll-up (AggregateData)" "analytics::AggregateData"
  share "  roll-up (AggregateGraphData)" "analytics::AggregateGraphData"
  share "  roll-up (AggregateMCPData)" "analytics::AggregateMCPData"
  share "opening database connections" "sql::Pool::Open"
fi
