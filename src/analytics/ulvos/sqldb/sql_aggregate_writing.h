// The SQL aggregate writers as one family: what the WriteData and the
// DoAggregatedWriting of SQLAggregateUlvo, GraphSQLAggregateUlvo and
// MCPSQLAggregateUlvo do alike, and the table steps of the two that index
// their table, as templates over the aggregate a writer rolls a batch up
// into and the row type it stores. A row type with an
// APIID is written per API: its writer's roll-up keys each aggregate by
// organisation and API together (AggregateKey), and so does the row's
// identifier, so that two organisations whose APIs share an id never
// merge. Only the writers include this header.
//
// Thread-safety: keeps no state; concurrent calls may share what they are
// given (the inserter, the settings, the log), as the writers do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/analytics_record_aggregate.h"
#include "analytics/graph_aggregate.h"
#include "analytics/sql_aggregate.h"
#include "analytics/ulvos/sqldb/sql_aggregate_index.h"
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo_base.h"
#include "analytics/ulvos/sqldb/sql_bulk.h"
#include "analytics/ulvos/sqldb/sql_support.h"
#include "analytics/ulvos/sqldb/sql_upsert_lanes.h"
#include "analytics/ulvos/ulvo.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "logger/entry.h"
#include "reflect/dynamic.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::analytics::ulvos::sqldb {

// A row type written per API: it carries the API id.
template <class Row>
concept PerAPIRow = requires(Row& row) {
  row.APIID;
};

// The organisation's part of an aggregate: the whole of a classic one, the
// embedded one of a GraphQL or MCP aggregate.
inline AnalyticsRecordAggregate& OrganisationAggregate(AnalyticsRecordAggregate& ag) { return ag; }
template <class Aggregate>
AnalyticsRecordAggregate& OrganisationAggregate(Aggregate& ag) {
  return ag.AnalyticsRecordAggregate;
}

// The roll-ups' bucket in minutes: one with store_analytics_per_minute,
// else an hour.
inline int64_t AggregationMinutes(const SQLAggregateUlvoConf& conf) {
  return conf.StoreAnalyticsPerMinute ? 1 : 60;
}

// ensureTable of the writers that index their table: table made from the
// Row model when missing, with room for updates; a failure is logged and
// returned.
template <class Row>
base::Error EnsureAggregateTable(const std::shared_ptr<velmar::DB>& db, const std::string& table,
                                 const ::norq::logger::Entry& log) {
  bool found = true;
  if (base::Error err = CreateMissingTable(db, table, reflect::Dynamic::Of(Row()),
                                           TableCreation::kCreate, &found)) {
    log.Error("error creating table" + err.Message());
    return err;
  }
  if (!found) LeaveRoomForUpdates(db, table, log);
  return {};
}

// Init's table steps of the writers that index their table (the classic
// and the MCP one): table migrated from the Row model (logWord naming its
// day tables in the log lines) and, without table sharding, made when
// missing, given room for updates and indexed at once. log must remain live while indexer is in
// use.
template <class Row>
base::Error PrepareIndexedTable(const std::shared_ptr<velmar::DB>& db,
                                const SQLAggregateUlvoConf& conf, const std::string& table,
                                const std::string& logWord, AggregateIndexer& indexer,
                                const ::norq::logger::Entry& log) {
  indexer.Configure(db, conf.SQLConf.Type, conf.OmitIndexCreation, &log);
  if (base::Error err =
          MigrateWriterTable(db, conf.SQLConf, table, reflect::Dynamic::Of(Row()), logWord, log)) {
    return err;
  }
  if (conf.SQLConf.TableSharding) return {};
  if (base::Error err = EnsureAggregateTable<Row>(db, table, log)) return err;
  // The migration may have made it, or an older version of the bridge.
  LeaveRoomForUpdates(db, table, log);
  return indexer.ensureInitIndex(table);
}

// DoAggregatedWriting: one row a dimension value of ag for orgID (and
// apiID, which only a per-API row uses), upserted into table in slices;
// the first failure is logged and returned, later slices unwritten.
template <class Row, class Aggregate>
base::Error UpsertAggregate(const AggregateUpsert& to, const base::Context& ctx,
                            const std::string& table, const std::string& orgID,
                            const std::string& apiID, Aggregate& ag) {
  if (!IsSafeTableName(table)) {
    base::Error err = base::New("invalid table name " + table);
    to.log.Error("error writing aggregated records into " + table + ":" + err.Message());
    return err;
  }
  const int64_t stamp = OrganisationAggregate(ag).TimeStamp.Unix();
  std::string key = orgID;
  if constexpr (PerAPIRow<Row>) key = AggregateKey(orgID, apiID);
  std::vector<AggregateRow> values = AggregateRowsOf(ag.Dimensions(), stamp, key);
  std::vector<Row> rows;
  rows.reserve(values.size());
  for (AggregateRow& r : values) {
    Row row;
    row.ID = std::move(r.ID);
    row.Counter = std::move(r.Counter);
    row.Code = r.Code;
    row.TimeStamp = stamp;
    row.OrgID = orgID;
    row.Dimension = std::move(r.Dimension);
    row.DimensionValue = std::move(r.DimensionValue);
    if constexpr (PerAPIRow<Row>) row.APIID = apiID;
    rows.push_back(std::move(row));
  }
  const auto assignments = OnConflictAssignments(table, "excluded");
  // The rows of one key meet only in its own lane of the table.
  const BulkInserter::Turn turn{to.lanes, table + '\0' + key};
  if (base::Error err = InsertInSlices(to.bulk, ctx, table, std::move(rows), to.batchSize,
                                       &assignments, to.log, true, &turn)) {
    to.log.Error("error writing aggregated records into " + table + ":" + err.Message());
    return err;
  }
  return {};
}

// The steps of an aggregate writer's WriteData that are its own.
template <class Aggregate>
struct AggregateRunSteps {
  // Readies the day table of a run and names it in *table; an error ends
  // the write.
  std::function<base::Error(const std::string& day, std::string* table)> readyDayTable;
  // When set, runs before each run of the single table is written.
  std::function<void(const std::string& table)> beforeSingleTable;
  // The aggregates of a run's records: by organisation, or per API by
  // AggregateKey.
  std::function<reflect::Map<std::string, Aggregate>(const std::vector<const AnalyticsRecord*>&)>
      rollUp;
};

// WriteData: records as one run for table, or with table sharding as runs
// of one day (an element that is no record has the zero time's day); each
// run rolled up and its aggregates upserted one after the other. The first
// failure ends the write; a per-API writer also logs it as "error writing
// record". Logs "Purged <purged> records...".
template <class Row, class Aggregate>
base::Error WriteAggregateRuns(const AggregateUpsert& to, const base::Context& ctx,
                               const Batch& records, bool sharding, const std::string& table,
                               const AggregateRunSteps<Aggregate>& steps, size_t purged) {
  to.log.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  if (records.empty()) return {};
  // The steps name their day tables themselves: only the runs are used.
  const auto runs = DayTableRuns(table, sharding, records.size(), [&](size_t i) {
    const AnalyticsRecord* r = records[i].As<AnalyticsRecord>();
    return DayOf(r != nullptr ? r->TimeStamp : base::Time());
  });
  for (const DayTableRun& run : runs) {
    std::string runTable = table;
    if (sharding) {
      if (base::Error err = steps.readyDayTable(run.day, &runTable)) return err;
    } else if (steps.beforeSingleTable) {
      steps.beforeSingleTable(runTable);
    }
    auto aggregates = steps.rollUp(RecordsIn(records, run.begin, run.end));
    for (auto& [key, ag] : aggregates.Items()) {
      if constexpr (PerAPIRow<Row>) {
        const std::string org = OrganisationAggregate(ag).OrgID;
        if (base::Error err =
                UpsertAggregate<Row>(to, ctx, runTable, org, APIIDOfAggregateKey(key, org), ag)) {
          to.log.WithField("error", err.Message()).Error("error writing record");
          return err;
        }
      } else if (base::Error err = UpsertAggregate<Row>(to, ctx, runTable, key, "", ag)) {
        return err;
      }
    }
  }
  to.log.Info("Purged " + std::to_string(purged) + " records...");
  return {};
}

}  // namespace norq::analytics::ulvos::sqldb
