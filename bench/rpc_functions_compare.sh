#!/usr/bin/env bash
# Runs norq_rpc_functions_bench against the real vorl-norq serving an
# organisation with <count> API definitions (default 1000) from its master
# store, with a throw-away redis-server of its own, then quobe_bench's
# "Ping" against the same server, and prints both with the load average
# beside each figure.
#
#   bench/rpc_functions_compare.sh <build dir>   (an optimised build with NORQ_BENCH=ON)
#
# NORQ_BENCH_MASTER_STORE picks the master store: "mongo" (default; a
# MongoDB stand-in of its own) or "postgres" (the SQL store over a schema
# of its own in the test PostgreSQL, NORQ_TEST_PG_DSN, dropped at the end).
# NORQ_BENCH_OPENAPI names an OpenAPI document (for instance
# bench/testdata/openapi_definition.json; PostgreSQL only): the definitions
# are then OpenAPI ones stored with that document, each under its own title,
# so a cold "GetApiDefinitions" loads every one of them.
# Each "GetApiDefinitions" case runs against a freshly started server, so
# its first call ("first_call_us") is a cold one that loads the store.
# NORQ_BENCH_API_COUNT (default 1000); NORQ_BENCH_RPC_SECONDS and
# NORQ_BENCH_RPC_THREADS are passed on; NORQ_BENCH_SERVER_CPUS and
# NORQ_BENCH_CLIENT_CPUS pin the server and the load (taskset lists).
# On PostgreSQL each "GetApiDefinitions" case first times psql reading the
# same rows ("\copy (select * from vorl_apis) to '/dev/null'") and sums the
# documents' compact text (sum(length(oas_doc::text))); the case then
# reports the cold call's ratio to that read ("first_vs_read") and the
# server's VmRSS and VmHWM after the cold call beside the text
# ("rss_vs_text", "hwm_vs_text").
set -euo pipefail

BUILD=${1:?usage: rpc_functions_compare.sh <build dir>}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
NORQ="$BUILD/src/cmd/vorl-norq/vorl-norq"
BENCH="$BUILD/bench/norq_rpc_functions_bench"
PING="$BUILD/bench/norq_quobe_bench"
SEED="$BUILD/bench/norq_rpc_functions_seed"
for f in "$NORQ" "$BENCH" "$PING" "$SEED"; do
  [ -x "$f" ] || { echo "rpc_functions_compare: $f not built" >&2; exit 1; }
done
COUNT=${NORQ_BENCH_API_COUNT:-1000}
STORE=${NORQ_BENCH_MASTER_STORE:-mongo}
case "$STORE" in
  mongo) ;;
  postgres) : "${NORQ_TEST_PG_DSN:?NORQ_TEST_PG_DSN is not set}" ;;
  *) echo "rpc_functions_compare: NORQ_BENCH_MASTER_STORE is mongo or postgres" >&2; exit 2 ;;
esac
OPENAPI=${NORQ_BENCH_OPENAPI:-}
if [ -n "$OPENAPI" ] && [ "$STORE" != postgres ]; then
  echo "rpc_functions_compare: NORQ_BENCH_OPENAPI needs NORQ_BENCH_MASTER_STORE=postgres" >&2
  exit 2
fi
SERVER_PIN=(); CLIENT_PIN=()
[ -n "${NORQ_BENCH_SERVER_CPUS:-}" ] && SERVER_PIN=(taskset -c "$NORQ_BENCH_SERVER_CPUS")
[ -n "${NORQ_BENCH_CLIENT_CPUS:-}" ] && CLIENT_PIN=(taskset -c "$NORQ_BENCH_CLIENT_CPUS")

# shellcheck source=ports.sh
source "$(dirname "$0")/ports.sh"

DIR=$(mktemp -d)
PIDS=()
SCHEMA=""
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "$SCHEMA" ]; then
    psql "$NORQ_TEST_PG_DSN" -X -q -c "SET client_min_messages = warning" \
      -c "DROP SCHEMA IF EXISTS $SCHEMA CASCADE" > /dev/null || true
  fi
  rm -rf "$DIR"
}
trap cleanup EXIT

REDIS_PORT=$(free_port)
redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --save '' --appendonly no \
  --dir "$DIR" > "$DIR/redis.log" 2>&1 &
PIDS+=($!)
wait_port "$REDIS_PORT"

ORG=5f1e00000000000000000b01
KEY=bench-session-key
DEFINITION="$ROOT/src/gateway/apidef/testdata/api_definition_full.json"
if [ "$STORE" = postgres ]; then
  SCHEMA="rpcbench_$$"
  psql "$NORQ_TEST_PG_DSN" -X -q -v ON_ERROR_STOP=1 -c "CREATE SCHEMA $SCHEMA"
  PG_DSN="$NORQ_TEST_PG_DSN options='-c search_path=$SCHEMA'"
  "$SEED" "$PG_DSN" "$ORG" "$COUNT" "$DEFINITION" ${OPENAPI:+"$OPENAPI"}
  ANALYTICS="{\"type\": \"postgres\", \"connection_string\": \"$PG_DSN\"}"
else
  MONGO_PORT=$(free_port)
  MONGO_STANDIN_DIR=${NORQ_TEST_MONGO_STANDIN_MODULES:-}; MONGO_STANDIN_DIR=${MONGO_STANDIN_DIR%/node_modules}
  MONGO_STANDIN_DIR=${MONGO_STANDIN_DIR:-/tmp/mongo-standin} \
    "${NORQ_TEST_MONGO_STANDIN:-$ROOT/../shared/tools/mongo-standin/start}" "$MONGO_PORT" > "$DIR/mongo.log" 2>&1 &
  PIDS+=($!)
  wait_port "$MONGO_PORT"
  MONGO_URL="mongodb://127.0.0.1:$MONGO_PORT/norq_bench"
  "$SEED" "$MONGO_URL" "$ORG" "$COUNT" "$DEFINITION"
  ANALYTICS="{\"type\": \"mongo\", \"connection_string\": \"$MONGO_URL\"}"
fi
echo "master store: $STORE, $COUNT ${OPENAPI:+OpenAPI }API definitions"
redis-cli -p "$REDIS_PORT" SET "vorl-admin-api-$KEY" \
  "{\"UserData\":{\"org_id\":\"$ORG\",\"id\":\"bench\"}}" > /dev/null
# "GetKey" reads, and "GetKeys" lists, a key session of the organisation.
redis-cli -p "$REDIS_PORT" SET bench-getkey \
  "{\"org_id\":\"$ORG\",\"access_rights\":{},\"expires\":0,\"quota_max\":-1}" > /dev/null

NORQ_PID=""
# Starts a fresh vorl-norq (its caches empty) in place of the running one.
start_server() {
  if [ -n "$NORQ_PID" ]; then
    kill "$NORQ_PID" 2>/dev/null || true
    wait "$NORQ_PID" 2>/dev/null || true
  fi
  RPC_PORT=$(free_port)
  cat > "$DIR/vorl_kesp.conf" <<CONF
{"listen_port": $RPC_PORT, "http_port": $(free_port),
 "storage": {"type": "redis", "addrs": ["127.0.0.1:$REDIS_PORT"]},
 "analytics": $ANALYTICS}
CONF
  "${SERVER_PIN[@]}" "$NORQ" -c "$DIR/vorl_kesp.conf" >> "$DIR/norq.log" 2>&1 &
  NORQ_PID=$!
  PIDS+=("$NORQ_PID")
  wait_port "$RPC_PORT"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
READ_US=0; TEXT_BYTES=0
# Times psql reading every row of the definitions' table, in microseconds.
psql_read() {
  local start end
  start=$(date +%s%N)
  psql "$PG_DSN" -X -q -v ON_ERROR_STOP=1 -c "\copy (select * from vorl_apis) to '/dev/null'"
  end=$(date +%s%N)
  READ_US=$(( (end - start) / 1000 ))
  TEXT_BYTES=$(psql "$PG_DSN" -X -q -A -t -c "select coalesce(sum(length(oas_doc::text)), 0) from vorl_apis")
  echo "psql read of vorl_apis: $READ_US us, documents' text: $TEXT_BYTES bytes"
}
# Runs the cases of the benchmark that match $1 against a fresh server.
run_cases() {
  start_server
  if [ "$STORE" = postgres ] && [[ "$1" == BM_GetApiDefinitions* ]]; then psql_read; fi
  echo "load average before $1: $(load)"
  NORQ_BENCH_RPC_PID="$NORQ_PID" NORQ_BENCH_RPC_READ_US="$READ_US" NORQ_BENCH_RPC_TEXT_BYTES="$TEXT_BYTES" \
  NORQ_BENCH_RPC_ADDR="127.0.0.1:$RPC_PORT" NORQ_BENCH_RPC_KEY="$KEY" NORQ_BENCH_RPC_ORG="$ORG" \
    NORQ_BENCH_RPC_GETKEY=bench-getkey NORQ_BENCH_RPC_GETKEYS=bench-getkey \
    "${CLIENT_PIN[@]}" "$BENCH" --benchmark_filter="$1"
  echo "load average after $1: $(load)"
}

echo "server cpus: ${NORQ_BENCH_SERVER_CPUS:-any}, load cpus: ${NORQ_BENCH_CLIENT_CPUS:-any}"
run_cases 'BM_GetApiDefinitions/compressed:0'
run_cases 'BM_GetApiDefinitions/compressed:1'
run_cases 'BM_GetKey'
echo "load average before Ping: $(load)"
NORQ_BENCH_RPC_ADDR="127.0.0.1:$RPC_PORT" "${CLIENT_PIN[@]}" "$PING" \
  --benchmark_filter='BM_Ping/conns:(8|64)/'
echo "load average after Ping: $(load)"
