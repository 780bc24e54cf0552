// AggregateIndexer: the dimension index of the aggregate tables of the
// classic and the MCP aggregate writers, named by the table, "_" and
// "idx_dimension", over (dimension, timestamp, org_id, dimension_value).
//
// On PostgreSQL the index of the single table is built CONCURRENTLY on a
// background task, so Init does not wait for it; a build that failed (or
// left an INVALID index behind) is tried again by a later write. Day
// tables get theirs in the foreground, before their first rows.
//
// Thread-safety: Configure and ensureInitIndex run once, inside Init,
// before the writer is shared; ensureIndex, retryFailed and
// WaitBackgroundIndex may then run from several tasks at once.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "analytics/ulvos/sqldb/sql_index_retries.h"
#include "base/channel.h"
#include "base/error.h"
#include "logger/entry.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::analytics::ulvos::sqldb {

class AggregateIndexer {
 public:
  AggregateIndexer() = default;
  AggregateIndexer(const AggregateIndexer&) = delete;
  AggregateIndexer& operator=(const AggregateIndexer&) = delete;
  // Waits for a background build still running.
  ~AggregateIndexer();

  // log must remain live while the indexer is in use.
  void Configure(std::shared_ptr<velmar::DB> db, std::string dbType, bool omit,
                 const ::norq::logger::Entry* log);
  // Init's index of the single table: in the background on PostgreSQL (with
  // the flag channel made for it), else in the foreground; a failure is
  // logged as its text and returned.
  base::Error ensureInitIndex(const std::string& table);
  base::Error ensureIndex(const std::string& table, bool background);
  // Tries again an index whose background build failed, in the foreground.
  void retryFailed(const std::string& table);
  // Blocks until the background build put its flag, or timeout passed.
  bool WaitBackgroundIndex(std::chrono::milliseconds timeout);

 private:
  std::string statement(const std::string& table, const std::string& name) const;
  // Whether the index exists and is valid; with dropInvalid an INVALID one
  // (left by a failed build) is dropped (the table's build lock held).
  bool hasValidIndex(const std::string& table, const std::string& name, bool dropInvalid);
  // The lock held while table's index is checked again, dropped and built:
  // two builds of one index side by side deadlock each other on
  // PostgreSQL, and an index still being built CONCURRENTLY reads as
  // INVALID to the other task. One per table, so that a long build of one
  // table holds up no write to another.
  std::shared_ptr<std::mutex> buildLock(const std::string& table);

  std::shared_ptr<velmar::DB> db_;
  std::string dbType_;
  bool omit_ = false;
  const ::norq::logger::Entry* log_ = nullptr;
  std::unique_ptr<base::Channel<bool>> backgroundIndexCreated_;
  IndexRetries failed_;
  // The tables' build locks (see buildLock).
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<std::mutex>> building_;
  std::thread background_;
};

}  // namespace norq::analytics::ulvos::sqldb
