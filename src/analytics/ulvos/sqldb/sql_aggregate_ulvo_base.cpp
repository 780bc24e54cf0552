/*
 * Runs the shared first and last steps of Init: open builds the settings, log, database handle and
 * inserter in that order, and finishInit then needs the settings left in conf_.
 */
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo_base.h"

#include "analytics/logger/log.h"
#include "analytics/ulvos/sqldb/sql_support.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"

namespace norq::analytics::ulvos::sqldb {

base::Error SQLAggregateUlvoBase::open(const reflect::Dynamic& settings, std::string_view prefix,
                                       std::string_view defaultEnv, OpenFailureLine line) {
  conf_ = std::make_shared<SQLAggregateUlvoConf>();
  log_ = analytics::logger::Log().WithField("prefix", prefix);
  if (base::Error err = decodeUlvoConf(settings, conf_.get())) {
    log_.Error("Failed to decode configuration: " + err.Message());
    return err;
  }
  // The overrides go in before the database is opened, so that they can still change the
  // connection settings used for it.
  processUlvoEnvVars(*this, log_, conf_.get(), defaultEnv);
  if (base::Error err = OpenVelmarDB(conf_->SQLConf, log_, &db_, line)) return err;
  bulk_.Reset(db_);
  return {};
}

void SQLAggregateUlvoBase::finishInit(const std::string& line) {
  if (conf_->SQLConf.BatchSize <= 0) conf_->SQLConf.BatchSize = SQLDefaultQueryBatchSize;
  log_.Debug(line);
}

}  // namespace norq::analytics::ulvos::sqldb
