#!/usr/bin/env bash
# Runs norq_rpc_functions_bench against the real vorl-norq serving an
# organisation with <count> API definitions (default 1000) from a MongoDB
# stand-in of its own, with a throw-away redis-server of its own, then
# quobe_bench's "Ping" against the same server, and prints both.
#
#   bench/rpc_functions_compare.sh <build dir>   (an optimised build with NORQ_BENCH=ON)
#
# NORQ_BENCH_API_COUNT (default 1000); NORQ_BENCH_RPC_SECONDS and
# NORQ_BENCH_RPC_THREADS are passed on; NORQ_BENCH_SERVER_CPUS and
# NORQ_BENCH_CLIENT_CPUS pin the server and the load (taskset lists).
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
SERVER_PIN=(); CLIENT_PIN=()
[ -n "${NORQ_BENCH_SERVER_CPUS:-}" ] && SERVER_PIN=(taskset -c "$NORQ_BENCH_SERVER_CPUS")
[ -n "${NORQ_BENCH_CLIENT_CPUS:-}" ] && CLIENT_PIN=(taskset -c "$NORQ_BENCH_CLIENT_CPUS")

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
wait_port() {  # waits until something listens on port $1
  for _ in $(seq 600); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "rpc_functions_compare: nothing listens on port $1" >&2
  tail -n 20 "$DIR"/*.log >&2
  exit 1
}

DIR=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$DIR"
}
trap cleanup EXIT

REDIS_PORT=$(free_port)
redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --save '' --appendonly no \
  --dir "$DIR" > "$DIR/redis.log" 2>&1 &
PIDS+=($!)
MONGO_PORT=$(free_port)
MONGO_STANDIN_DIR=${NORQ_TEST_MONGO_STANDIN_MODULES%/node_modules}
MONGO_STANDIN_DIR=${MONGO_STANDIN_DIR:-/tmp/mongo-standin} \
  "${NORQ_TEST_MONGO_STANDIN:-$ROOT/../shared/tools/mongo-standin/start}" "$MONGO_PORT" > "$DIR/mongo.log" 2>&1 &
PIDS+=($!)
wait_port "$REDIS_PORT"
wait_port "$MONGO_PORT"

ORG=5f1e00000000000000000b01
KEY=bench-session-key
MONGO_URL="mongodb://127.0.0.1:$MONGO_PORT/norq_bench"
"$SEED" "$MONGO_URL" "$ORG" "$COUNT" "$ROOT/src/gateway/apidef/testdata/api_definition_full.json"
redis-cli -p "$REDIS_PORT" SET "vorl-admin-api-$KEY" \
  "{\"UserData\":{\"org_id\":\"$ORG\",\"id\":\"bench\"}}" > /dev/null
# "GetKey" reads a key of the master store's namespace as it stands.
redis-cli -p "$REDIS_PORT" SET bench-getkey \
  "{\"org_id\":\"$ORG\",\"access_rights\":{},\"expires\":0,\"quota_max\":-1}" > /dev/null

RPC_PORT=$(free_port)
cat > "$DIR/vorl_kesp.conf" <<CONF
{"listen_port": $RPC_PORT, "http_port": $(free_port),
 "storage": {"type": "redis", "addrs": ["127.0.0.1:$REDIS_PORT"]},
 "analytics": {"type": "mongo", "connection_string": "$MONGO_URL"}}
CONF
"${SERVER_PIN[@]}" "$NORQ" -c "$DIR/vorl_kesp.conf" > "$DIR/norq.log" 2>&1 &
PIDS+=($!)
wait_port "$RPC_PORT"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
NORQ_BENCH_RPC_ADDR="127.0.0.1:$RPC_PORT" NORQ_BENCH_RPC_KEY="$KEY" NORQ_BENCH_RPC_ORG="$ORG" \
  NORQ_BENCH_RPC_GETKEY=bench-getkey \
  "${CLIENT_PIN[@]}" "$BENCH"
NORQ_BENCH_RPC_ADDR="127.0.0.1:$RPC_PORT" "${CLIENT_PIN[@]}" "$PING" \
  --benchmark_filter='BM_Ping/conns:(8|64)/'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
