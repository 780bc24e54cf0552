// WriteRawRuns: how the raw SQL writers (SQLUlvo, GraphSQLUlvo and
// MCPSQLUlvo) store the rows they picked from a batch: into their table,
// or with table sharding a run of one day at a time into that day's table,
// in slices of batch_size. A template over the row type: the records
// themselves, by address (copied a slice at a time), or the GraphQL and MCP
// rows that embed them (moved into the slices). Only the writers include
// this header.
//
// Thread-safety: keeps no state; concurrent calls may share the inserter,
// the settings and the log, as the writers do.
#pragma once

#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/sqldb/sql_bulk.h"
#include "analytics/ulvos/sqldb/sql_conf.h"
#include "analytics/ulvos/sqldb/sql_support.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "logger/entry.h"

namespace norq::analytics::ulvos::sqldb {

// The time stamp that picks a row's day table: the record's own, or that
// of the record the row embeds.
inline const base::Time& RowTime(const AnalyticsRecord* row) { return row->TimeStamp; }
template <class Row>
const base::Time& RowTime(const Row& row) {
  return row.AnalyticsRecord.TimeStamp;
}

// What becomes of a run whose day table cannot be named or readied.
enum class FailedDayTable {
  kEndsTheWrite,  // its error is returned, joined after the failures before it
  kIsSkipped,     // its error joins the others and the next run goes on
};

// Writes rows (in order, none missing) into table, or with table sharding
// each run of one day into table + "_" + the day, readied by readyDayTable
// first. Every slice is tried: a failed insert is logged (its text alone)
// and the failures are returned joined. Logs "Purged n records...".
template <class Row>
base::Error WriteRawRuns(BulkInserter& bulk, const base::Context& ctx, const std::string& table,
                         std::vector<Row> rows, const SQLConf& conf,
                         const ::norq::logger::Entry& log, FailedDayTable failedDayTable,
                         const std::function<base::Error(const std::string&)>& readyDayTable) {
  const size_t count = rows.size();
  std::vector<base::Error> errs;
  auto write = [&](const std::string& into, std::vector<Row> run) {
    if (base::Error err =
            InsertInSlices(bulk, ctx, into, std::move(run), conf.BatchSize, nullptr, log, false)) {
      errs.push_back(std::move(err));
    }
  };
  auto runs = DayTableRuns(table, conf.TableSharding, rows.size(),
                           [&](size_t i) { return DayOf(RowTime(rows[i])); });
  for (DayTableRun& run : runs) {
    base::Error err = std::move(run.err);
    if (!err && conf.TableSharding) err = readyDayTable(run.table);
    if (err) {
      if (failedDayTable == FailedDayTable::kEndsTheWrite) {
        return base::Join({base::Join(errs), err});
      }
      errs.push_back(std::move(err));
      continue;
    }
    // A run of every row takes them as they are.
    write(run.table, run.begin == 0 && run.end == count
                         ? std::move(rows)
                         : std::vector<Row>(std::make_move_iterator(rows.begin() + run.begin),
                                            std::make_move_iterator(rows.begin() + run.end)));
  }
  log.Info("Purged " + std::to_string(count) + " records...");
  return base::Join(errs);
}

}  // namespace norq::analytics::ulvos::sqldb
