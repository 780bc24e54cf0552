#!/usr/bin/env bash
# Runs redis-benchmark and norq_redis_bench against one throw-away
# redis-server, one connection each, plain round trips (-P 1) and pipelines
# of 16 (-P 16), and prints both rates side by side.
#
#   bench/redis_compare.sh <build dir>   (an optimised build, e.g. Release)
set -euo pipefail

BUILD=${1:?usage: redis_compare.sh <build dir>}
BENCH="$BUILD/bench/norq_redis_bench"
[ -x "$BENCH" ] || { echo "redis_compare: $BENCH not built" >&2; exit 1; }
PORT=${NORQ_BENCH_REDIS_PORT:-17379}
N=${NORQ_BENCH_REQUESTS:-200000}
DIR=$(mktemp -d)

redis-server --port "$PORT" --bind 127.0.0.1 --save "" --appendonly no \
  --dir "$DIR" --daemonize no --logfile "$DIR/redis.log" &
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null; wait "$SERVER" 2>/dev/null; rm -rf "$DIR"' EXIT
for _ in $(seq 100); do
  redis-cli -p "$PORT" ping >/dev/null 2>&1 && break
  sleep 0.05
done

rate() {  # redis-benchmark's requests per second for one test
  redis-benchmark -p "$PORT" -c 1 -n "$N" -P "$2" -t "$1" --csv -q 2>/dev/null |
    awk -F'"' 'NR>1 || $2!="test" {print $4; exit}'
}

declare -A ref
for p in 1 16; do
  for t in set get; do
    ref[$t$p]=$(rate "$t" "$p")
  done
done

out=$(NORQ_BENCH_REDIS_ADDR=127.0.0.1:$PORT "$BENCH" --benchmark_format=csv 2>/dev/null)
ours() {  # items per second of one benchmark
  echo "$out" | awk -F, -v name="\"$1\"" '$1==name {print $(NF-3)}' | head -1
}

printf '%-14s %14s %14s %7s\n' test redis-benchmark norq ratio
for row in "set 1 BM_Set" "get 1 BM_Get" "set 16 BM_SetPipelined/16/real_time" \
           "get 16 BM_GetPipelined/16/real_time"; do
  set -- $row
  r=${ref[$1$2]}
  o=$(ours "$3")
  [ -n "$o" ] || o=$(ours "$3/real_time")
  awk -v t="$1 -P $2" -v r="$r" -v o="$o" \
    'BEGIN {printf "%-14s %14.0f %14.0f %6.0f%%\n", t, r, o, 100 * o / r}'
done
