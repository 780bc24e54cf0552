#!/bin/sh
# Rows per second of the SQL analytics writers beside COPY of the same rows
# through psql, the floor PostgreSQL allows. Needs NORQ_TEST_PG_DSN (the test
# services) and a Release build with NORQ_BENCH=ON:
#   bench/sql_ulvo_compare.sh <build-dir>
set -eu
build=${1:?usage: sql_ulvo_compare.sh <build-dir>}
: "${NORQ_TEST_PG_DSN:?NORQ_TEST_PG_DSN is not set}"
schema="sqlbench_$$"
tmp=$(mktemp -d)
psql_() { psql "$NORQ_TEST_PG_DSN options='-c search_path=$schema'" -v ON_ERROR_STOP=1 -qAt "$@"; }
cleanup() {
  psql "$NORQ_TEST_PG_DSN" -qc "SET client_min_messages = warning; DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
psql "$NORQ_TEST_PG_DSN" -qc "CREATE SCHEMA $schema"

NORQ_BENCH_PG_SCHEMA=$schema "$build/bench/norq_sql_ulvo_bench" \
  --benchmark_format=csv 2>/dev/null >"$tmp/bench.csv"

# Seconds of a COPY of table's stored rows back into an empty copy of it,
# timed by the server's clock inside one psql session, so that starting
# psql and connecting is not counted.
copy_seconds() {
  table=$1
  psql_ -c "\\copy $table TO '$tmp/$table.csv' CSV"
  psql_ -c "CREATE TABLE ${table}_copy (LIKE $table INCLUDING ALL)"
  psql_ -c "SELECT extract(epoch FROM clock_timestamp())" \
    -c "\\copy ${table}_copy FROM '$tmp/$table.csv' CSV" \
    -c "SELECT extract(epoch FROM clock_timestamp())" >"$tmp/$table.times"
  echo "$(tail -n 1 "$tmp/$table.times") - $(head -n 1 "$tmp/$table.times")" | bc -l
}

raw_rows=$(psql_ -c "SELECT count(*) FROM vorl_analytics")
agg_rows=$(psql_ -c "SELECT count(*) FROM vorl_aggregated")
raw_copy=$(copy_seconds vorl_analytics)
agg_copy=$(copy_seconds vorl_aggregated)

# Google Benchmark's CSV: name,iterations,real_time,cpu_time,time_unit,...
raw_ms=$(grep '^"BM_SQLUlvoInsert' "$tmp/bench.csv" | cut -d, -f3)
agg_ms=$(grep '^"BM_SQLAggregateUlvoUpsert' "$tmp/bench.csv" | cut -d, -f3)

report() {
  name=$1 rows=$2 ms=$3 copy=$4
  writer=$(echo "$rows / ($ms / 1000)" | bc -l)
  floor=$(echo "$rows / $copy" | bc -l)
  printf '%-28s %8d rows  writer %10.0f rows/s  COPY %10.0f rows/s  ratio %.3f\n' \
    "$name" "$rows" "$writer" "$floor" "$(echo "$writer / $floor" | bc -l)"
}
report "raw (vorl_analytics)" "$raw_rows" "$raw_ms" "$raw_copy"
report "aggregate (vorl_aggregated)" "$agg_rows" "$agg_ms" "$agg_copy"
