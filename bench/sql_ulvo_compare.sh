#!/bin/sh
# Rows per second of the SQL analytics writers beside COPY of the same rows
# through psql, the floor PostgreSQL allows, and, when NORQ_TEST_MYSQL_HOST
# is set, of the MariaDB writers beside LOAD DATA LOCAL INFILE of their rows
# through the mariadb client. The raw rows are also loaded in statements of
# 1,000 rows, the writers' slices, one after the other: the server's own
# time for rows sent that way. Needs NORQ_TEST_PG_DSN (the test services)
# and a Release build with NORQ_BENCH=ON:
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
  --benchmark_filter='^BM_SQL(UlvoInsert|AggregateUlvoUpsert)/' --benchmark_format=csv 2>/dev/null >"$tmp/bench.csv"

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

# The same in COPYs of 1,000 rows each, one after the other in one
# session: what the server itself takes for rows sent in the writers'
# slices. The text form keeps each row on one line.
sliced_copy_seconds() {
  table=$1
  mkdir "$tmp/$table.slices"
  psql_ -c "\\copy $table TO '$tmp/$table.txt'"
  split -l 1000 "$tmp/$table.txt" "$tmp/$table.slices/"
  psql_ -c "CREATE TABLE ${table}_slices (LIKE $table INCLUDING ALL)"
  {
    echo "SELECT extract(epoch FROM clock_timestamp());"
    for f in "$tmp/$table.slices"/*; do printf '%scopy %s_slices FROM %s\n' '\' "$table" "'$f'"; done
    echo "SELECT extract(epoch FROM clock_timestamp());"
  } >"$tmp/$table.slices.sql"
  psql_ -f "$tmp/$table.slices.sql" >"$tmp/$table.slices.times"
  echo "$(tail -n 1 "$tmp/$table.slices.times") - $(head -n 1 "$tmp/$table.slices.times")" | bc -l
}

raw_rows=$(psql_ -c "SELECT count(*) FROM vorl_analytics")
agg_rows=$(psql_ -c "SELECT count(*) FROM vorl_aggregated")
raw_copy=$(copy_seconds vorl_analytics)
raw_sliced=$(sliced_copy_seconds vorl_analytics)
agg_copy=$(copy_seconds vorl_aggregated)

# Google Benchmark's CSV: name,iterations,real_time,cpu_time,time_unit,...
raw_ms=$(grep '^"BM_SQLUlvoInsert' "$tmp/bench.csv" | cut -d, -f3)
agg_ms=$(grep '^"BM_SQLAggregateUlvoUpsert' "$tmp/bench.csv" | cut -d, -f3)

report() {
  name=$1 rows=$2 ms=$3 copy=$4 floor_name=${5:-COPY}
  writer=$(echo "$rows / ($ms / 1000)" | bc -l)
  floor=$(echo "$rows / $copy" | bc -l)
  printf '%-28s %8d rows  writer %10.0f rows/s  %s %10.0f rows/s  ratio %.3f\n' \
    "$name" "$rows" "$writer" "$floor_name" "$floor" "$(echo "$writer / $floor" | bc -l)"
}
report "raw (vorl_analytics)" "$raw_rows" "$raw_ms" "$raw_copy"
report "raw, COPY in slices of 1000" "$raw_rows" "$raw_ms" "$raw_sliced" "sliced"
report "aggregate (vorl_aggregated)" "$agg_rows" "$agg_ms" "$agg_copy"

[ -n "${NORQ_TEST_MYSQL_HOST:-}" ] || exit 0
my() {
  mariadb -h "$NORQ_TEST_MYSQL_HOST" -P "$NORQ_TEST_MYSQL_PORT" -u "$NORQ_TEST_MYSQL_USER" \
    -p"$NORQ_TEST_MYSQL_PASSWORD" --local-infile=1 -N -B "$@"
}
my -e "DROP DATABASE IF EXISTS $schema; CREATE DATABASE $schema"
trap 'my -e "DROP DATABASE IF EXISTS $schema"; cleanup' EXIT
NORQ_BENCH_MYSQL_DSN="$NORQ_TEST_MYSQL_USER:$NORQ_TEST_MYSQL_PASSWORD@tcp($NORQ_TEST_MYSQL_HOST:$NORQ_TEST_MYSQL_PORT)/$schema?parseTime=true" \
  "$build/bench/norq_sql_ulvo_bench" --benchmark_filter='MySQL/' --benchmark_format=csv \
  2>/dev/null >"$tmp/mysql.csv"
# Seconds of LOAD DATA LOCAL INFILE of table's stored rows into an empty copy
# of it, timed by the server's clock inside one client session.
load_seconds() {
  table=$1
  my "$schema" -e "SELECT * FROM $table" >"$tmp/$table.tsv"
  my "$schema" -e "CREATE TABLE ${table}_copy LIKE $table"
  my "$schema" -e "SELECT UNIX_TIMESTAMP(NOW(6)); LOAD DATA LOCAL INFILE '$tmp/$table.tsv' INTO TABLE ${table}_copy; SELECT UNIX_TIMESTAMP(NOW(6))" >"$tmp/$table.mytimes"
  echo "$(tail -n 1 "$tmp/$table.mytimes") - $(head -n 1 "$tmp/$table.mytimes")" | bc -l
}
# The same in LOAD DATA statements of 1,000 rows each, in one session (the
# client's batch form keeps each row on one line).
sliced_load_seconds() {
  table=$1
  mkdir "$tmp/$table.myslices"
  split -l 1000 "$tmp/$table.tsv" "$tmp/$table.myslices/"
  my "$schema" -e "CREATE TABLE ${table}_slices LIKE $table"
  {
    echo "SELECT UNIX_TIMESTAMP(NOW(6));"
    for f in "$tmp/$table.myslices"/*; do echo "LOAD DATA LOCAL INFILE '$f' INTO TABLE ${table}_slices;"; done
    echo "SELECT UNIX_TIMESTAMP(NOW(6));"
  } >"$tmp/$table.myslices.sql"
  my "$schema" <"$tmp/$table.myslices.sql" >"$tmp/$table.myslices.times"
  echo "$(tail -n 1 "$tmp/$table.myslices.times") - $(head -n 1 "$tmp/$table.myslices.times")" | bc -l
}
raw_rows=$(my "$schema" -e "SELECT count(*) FROM vorl_analytics")
agg_rows=$(my "$schema" -e "SELECT count(*) FROM vorl_aggregated")
raw_load=$(load_seconds vorl_analytics)
raw_sliced_load=$(sliced_load_seconds vorl_analytics)
agg_load=$(load_seconds vorl_aggregated)
raw_ms=$(grep '^"BM_SQLUlvoInsertMySQL' "$tmp/mysql.csv" | cut -d, -f3)
agg_ms=$(grep '^"BM_SQLAggregateUlvoUpsertMySQL' "$tmp/mysql.csv" | cut -d, -f3)
report "MariaDB raw" "$raw_rows" "$raw_ms" "$raw_load" "LOAD DATA"
report "MariaDB raw, LOAD in slices" "$raw_rows" "$raw_ms" "$raw_sliced_load" "sliced"
report "MariaDB aggregate" "$agg_rows" "$agg_ms" "$agg_load" "LOAD DATA"
