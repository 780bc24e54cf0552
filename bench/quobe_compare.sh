#!/usr/bin/env bash
# Runs norq_quobe_bench against the real vorl-norq and against the Go
# reference server (tools/rpc/refserver), each on a loopback port of its
# own, and prints Ping calls per second and latency percentiles side by
# side (medians of several runs), then the memory each server spends per
# idle connection (measured on freshly started servers), then the same Ping
# table for a handler that waits NORQ_BENCH_WAIT (default 200us; 0 skips
# it): set aside by the scheduler, as a Redis call's wait is, on
# bench/quobe_wait_server.cpp (the library's server configured as vorl-norq
# configures it), and in time.Sleep on the Go server.
#
#   bench/quobe_compare.sh <build dir>   (an optimised build with NORQ_BENCH=ON)
#
# vorl-norq connects the Redis at NORQ_BENCH_REDIS_ADDR (default
# NORQ_TEST_REDIS_ADDR, else 127.0.0.1:6379) before it serves.
# NORQ_BENCH_RUNS (default 3), NORQ_BENCH_RPC_SECONDS, NORQ_BENCH_RPC_THREADS
# and NORQ_BENCH_RPC_IDLE are passed on; GOMAXPROCS limits the Go server.
# On a machine shared with other work, NORQ_BENCH_SERVER_CPUS and
# NORQ_BENCH_CLIENT_CPUS (taskset lists, e.g. 0-3 and 4-6) pin both servers
# to one set of CPUs and the load to another; GOMAXPROCS then defaults to
# the server set's size. Within a round the two servers take turns going
# first.
set -euo pipefail

BUILD=${1:?usage: quobe_compare.sh <build dir>}
BENCH="$BUILD/bench/norq_quobe_bench"
NORQ="$BUILD/src/cmd/vorl-norq/vorl-norq"
WAIT_SERVER="$BUILD/bench/norq_quobe_wait_server"
WAIT=${NORQ_BENCH_WAIT:-200us}
for f in "$BENCH" "$NORQ" "$WAIT_SERVER"; do
  [ -x "$f" ] || { echo "quobe_compare: $f not built" >&2; exit 1; }
done
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${NORQ_BENCH_RUNS:-3}
NORQ_PORT=${NORQ_BENCH_NORQ_PORT:-19190}
GO_PORT=${NORQ_BENCH_GO_PORT:-19191}
DIR=$(mktemp -d)
SERVER_CPUS=${NORQ_BENCH_SERVER_CPUS:-}
CLIENT_CPUS=${NORQ_BENCH_CLIENT_CPUS:-}
SERVER_PIN=()
CLIENT_PIN=()
if [ -n "$SERVER_CPUS" ]; then
  SERVER_PIN=(taskset -c "$SERVER_CPUS")
  export GOMAXPROCS=${GOMAXPROCS:-$(taskset -c "$SERVER_CPUS" nproc)}
fi
[ -n "$CLIENT_CPUS" ] && CLIENT_PIN=(taskset -c "$CLIENT_CPUS")
SERVER=""
stop_server() {
  if [ -n "$SERVER" ]; then
    kill "$SERVER" 2>/dev/null || true
    wait "$SERVER" 2>/dev/null || true
    SERVER=""
  fi
}
trap 'stop_server; rm -rf "$DIR"' EXIT

# Idle connections need descriptors on both sides.
ulimit -n "$(ulimit -Hn)"

(cd "$ROOT/tools/rpc" && GO111MODULE=on GOPROXY=off GOFLAGS=-mod=mod go build -o "$DIR/refserver" ./refserver)
# Start-up connects Redis before it serves; the in-memory master store
# and the dummy analytics store need nothing more.
REDIS=${NORQ_BENCH_REDIS_ADDR:-${NORQ_TEST_REDIS_ADDR:-127.0.0.1:6379}}
cat > "$DIR/vorl_kesp.conf" <<EOF
{"listen_port": $NORQ_PORT, "http_port": ${NORQ_BENCH_HTTP_PORT:-19193},
 "storage": {"type": "redis", "addrs": ["$REDIS"]}, "analytics": {"type": "dummy"}}
EOF

wait_port() {  # waits until something listens on port $1
  for _ in $(seq 400); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "quobe_compare: nothing listens on port $1" >&2
  exit 1
}

start_norq() {
  "${SERVER_PIN[@]}" "$NORQ" -c "$DIR/vorl_kesp.conf" > "$DIR/norq.log" 2>&1 &
  SERVER=$!
  wait_port "$NORQ_PORT"
}

start_norq_wait() {
  "${SERVER_PIN[@]}" "$WAIT_SERVER" -addr "127.0.0.1:$NORQ_PORT" -wait "$WAIT" > "$DIR/norq.log" 2>&1 &
  SERVER=$!
  wait_port "$NORQ_PORT"
}

start_go() {  # [-wait <duration>]
  "${SERVER_PIN[@]}" "$DIR/refserver" -addr "127.0.0.1:$GO_PORT" "$@" > "$DIR/go.log" 2>&1 &
  SERVER=$!
  wait_port "$GO_PORT"
}

# Appends "<server> <case> <calls/s> <p50> <p99> <cpu/call>" per case.
measure() {  # server-label port filter
  NORQ_BENCH_RPC_ADDR="127.0.0.1:$2" NORQ_BENCH_RPC_PID="$SERVER" \
    "${CLIENT_PIN[@]}" "$BENCH" --benchmark_filter="$3" --benchmark_format=csv 2>/dev/null |
    awk -F, -v who="$1" '
      function get(k) { return (k in col && $col[k] != "") ? $col[k] : "nan" }
      NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }; next }
      {
        name = $1; gsub(/"|\/iterations:1|\/manual_time|BM_[A-Za-z]*\//, "", name)
        printf "%s %s %s %s %s %s %s\n", who, name, get("calls_per_s"), get("p50_us"),
               get("p99_us"), get("server_cpu_us_per_call"), get("rss_per_conn_B")
      }'
}

RESULTS="$DIR/results"
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
ping_norq() { start_norq; measure norq "$NORQ_PORT" BM_Ping >> "$RESULTS"; stop_server; }
ping_go() { start_go; measure go "$GO_PORT" BM_Ping >> "$RESULTS"; stop_server; }
wait_norq() { start_norq_wait; measure norqwait "$NORQ_PORT" BM_Ping >> "$RESULTS"; stop_server; }
wait_go() { start_go -wait "$WAIT"; measure gowait "$GO_PORT" BM_Ping >> "$RESULTS"; stop_server; }
for run in $(seq "$RUNS"); do
  # Whoever goes first in a round meets the machine as the last round
  # left it: the servers take turns.
  if [ $((run % 2)) = 1 ]; then ping_norq; ping_go; else ping_go; ping_norq; fi
  if [ "$WAIT" != 0 ]; then
    if [ $((run % 2)) = 1 ]; then wait_norq; wait_go; else wait_go; wait_norq; fi
  fi
done
# A fresh server per case: memory freed by an earlier case would be reused
# and hide what new connections cost.
for c in compressed:0 compressed:1; do
  start_norq; measure norq "$NORQ_PORT" "BM_IdleConnMemory/$c" >> "$RESULTS"; stop_server
  start_go; measure go "$GO_PORT" "BM_IdleConnMemory/$c" >> "$RESULTS"; stop_server
done

median() {  # server case column
  awk -v who="$1" -v c="$2" -v k="$3" '$1 == who && $2 == c {print $k}' "$RESULTS" |
    sort -g | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]; else print "nan"}'
}

table() {  # title ours theirs
  echo "$1"
  printf '%-24s | %10s %9s %9s %8s | %10s %9s %9s %8s | %6s\n' case "norq/s" "p50 us" "p99 us" \
    "cpu us" "go/s" "p50 us" "p99 us" "cpu us" ratio
  for c in conns:1/compressed:0 conns:8/compressed:0 conns:64/compressed:0 \
           conns:1/compressed:1 conns:8/compressed:1 conns:64/compressed:1; do
    awk -v c="$c" \
      -v a="$(median "$2" "$c" 3)" -v b="$(median "$2" "$c" 4)" -v d="$(median "$2" "$c" 5)" \
      -v e="$(median "$2" "$c" 6)" -v f="$(median "$3" "$c" 3)" -v g="$(median "$3" "$c" 4)" \
      -v h="$(median "$3" "$c" 5)" -v i="$(median "$3" "$c" 6)" 'BEGIN {
        printf "%-24s | %10.0f %9.0f %9.0f %8.2f | %10.0f %9.0f %9.0f %8.2f | %5.2fx\n",
               c, a, b, d, e, f, g, h, i, (f > 0 ? a / f : 0)
      }'
  done
}

echo "load average before: $LOAD_BEFORE; after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "server CPUs: ${SERVER_CPUS:-any} (GOMAXPROCS ${GOMAXPROCS:-unset}); load CPUs: ${CLIENT_CPUS:-any}"
table "Ping, 64 calls in flight per connection, medians of $RUNS runs" norq go
echo
echo "Server RSS growth per idle connection (${NORQ_BENCH_RPC_IDLE:-5000} connections)"
for c in compressed:0 compressed:1; do
  awk -v c="$c" -v a="$(median norq "$c" 7)" -v b="$(median go "$c" 7)" \
    'BEGIN {printf "%-24s | norq %8.0f B | go %8.0f B\n", c, a, b}'
done
if [ "$WAIT" != 0 ]; then
  echo
  table "Ping that waits $WAIT (set aside / time.Sleep), medians of $RUNS runs" norqwait gowait
fi
