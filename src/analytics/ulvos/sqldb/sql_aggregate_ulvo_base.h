// SQLAggregateUlvoBase: what the three SQL aggregate writers
// (SQLAggregateUlvo, GraphSQLAggregateUlvo, MCPSQLAggregateUlvo) hold
// alike, their settings, ORM handle and inserter, and the first and last
// steps of their Init. How they write is one template over the aggregate
// and row types, in sql_aggregate_writing.h.
//
// Thread-safety: open and finishInit run inside Init, before the writer is
// shared; what they set is only read afterwards, from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analytics/ulvos/sqldb/sql_aggregate_conf.h"
#include "analytics/ulvos/sqldb/sql_bulk.h"
#include "analytics/ulvos/sqldb/sql_support.h"
#include "analytics/ulvos/sqldb/sql_upsert_lanes.h"
#include "analytics/ulvos/ulvo.h"
#include "base/error.h"
#include "logger/entry.h"
#include "reflect/dynamic.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::analytics::ulvos::sqldb {

// Where an aggregate writer upserts its rows. It refers to the writer,
// which must outlive it.
struct AggregateUpsert {
  BulkInserter& bulk;
  UpsertLanes& lanes;
  int64_t batchSize;
  const ::norq::logger::Entry& log;
};

class SQLAggregateUlvoBase : public CommonUlvoConfig {
 public:
  std::string GetEnvPrefix() const override { return conf_ ? conf_->EnvPrefix : ""; }
  // The decoded settings; null before Init.
  const SQLAggregateUlvoConf* Conf() const { return conf_.get(); }

 protected:
  // Init's first steps: fresh settings decoded from settings (a failure is
  // logged and returned), the environment overrides applied (defaultEnv
  // when the settings name no prefix), the handle opened and the inserter
  // set on it; the log is the package logger with the field "prefix".
  // line is the form of the open failure's log line.
  base::Error open(const reflect::Dynamic& settings, std::string_view prefix,
                   std::string_view defaultEnv, OpenFailureLine line = OpenFailureLine::kWithField);
  // batch_size 0 (or less) becomes the default; then Init's last line.
  void finishInit(const std::string& line);
  AggregateUpsert upsert() {
    return AggregateUpsert{bulk_, lanes_, conf_->SQLConf.BatchSize, log_};
  }

  std::shared_ptr<SQLAggregateUlvoConf> conf_;
  std::shared_ptr<velmar::DB> db_;
  BulkInserter bulk_;
  UpsertLanes lanes_;
};

}  // namespace norq::analytics::ulvos::sqldb
