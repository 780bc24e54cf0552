// mgoDriver: PersistentStorage with the legacy MongoDB client's semantics,
// the "mgo" driver, on the same library as the official one: updates
// change the first match, "nothing found" is the legacy client's not-found
// error, index keys travel as the legacy key texts, and the driver
// reconnects when an error's text names a lost connection ("EOF", "Closed
// explicitly", "reset by peer", "no reachable servers", "i/o timeout").
// Connection failures of the library are reported in those texts.
//
// Reconnections are coalesced as the official driver's are
// (ReconnectFlight).
//
// Thread-safety: safe for concurrent operations from any number of
// threads; each operation works on its own client (the legacy client's
// session copy) leased at its start. Every wait on the server sits in a
// runtime::BlockingRegion and ends by the operation's deadline.
#pragma once

#include <memory>

#include "base/error.h"
#include "persistent/internal/driver/mongo/life_cycle.h"
#include "persistent/internal/driver/mongo/reconnect_flight.h"
#include "persistent/internal/types/client_opts.h"
#include "persistent/internal/types/persistent_storage.h"

namespace norq::persistent::internal::driver::mgo {

class mgoDriver final : public types::PersistentStorage {
 public:
  explicit mgoDriver(const types::ClientOpts& opts);

  base::Error Aggregate(const Context& ctx, DBObject row, const std::vector<DBM>& pipeline,
                        std::vector<DBM>* out) override;
  base::Error BulkUpdate(const Context& ctx, const std::vector<DBObject>& rows,
                         const std::vector<DBM>& queries) override;
  base::Error CleanIndexes(const Context& ctx, DBObject row) override;
  base::Error Count(const Context& ctx, DBObject row, const std::vector<DBM>& filters,
                    int64_t* count) override;
  base::Error CreateIndex(const Context& ctx, DBObject row, const model::Index& index) override;
  base::Error DBTableStats(const Context& ctx, DBObject row, DBM* out) override;
  base::Error Delete(const Context& ctx, DBObject row, const std::vector<DBM>& queries) override;
  base::Error Drop(const Context& ctx, DBObject row) override;
  base::Error DropDatabase(const Context& ctx) override;
  base::Error DropTable(const Context& ctx, const std::string& name, int64_t* deleted) override;
  base::Error GetDatabaseInfo(const Context& ctx, utils::Info* out) override;
  base::Error GetIndexes(const Context& ctx, DBObject row, std::vector<model::Index>* out) override;
  base::Error GetTables(const Context& ctx, std::vector<std::string>* out) override;
  base::Error HasTable(const Context& ctx, const std::string& name, bool* out) override;
  base::Error Insert(const Context& ctx, const std::vector<DBObject>& rows) override;
  base::Error Migrate(const Context& ctx, const std::vector<DBObject>& rows,
                      const std::vector<DBM>& options) override;
  base::Error Ping(const Context& ctx) override;
  base::Error Query(const Context& ctx, DBObject row, model::AnyPtr result,
                    const DBM& query) override;
  base::Error Update(const Context& ctx, DBObject row, const std::vector<DBM>& queries) override;
  base::Error UpdateAll(const Context& ctx, DBObject row, const DBM& query,
                        const DBM& update) override;
  base::Error Upsert(const Context& ctx, DBObject row, const DBM& query,
                     const DBM& update) override;

  mongo::lifeCycle& LifeCycle() { return *lifeCycle_; }

 private:
  friend base::Error NewMgoDriver(const types::ClientOpts& opts, std::shared_ptr<mgoDriver>* out);

  // The operation's error (in the legacy client's texts) after the
  // reconnect decision; used is the snapshot the operation worked on.
  base::Error handleStoreError(const Context& ctx, const mongo::lifeCycle::Snapshot& used,
                               const base::Error& err);

  std::shared_ptr<mongo::lifeCycle> lifeCycle_;
  types::ClientOpts options_;
  mongo::ReconnectFlight reconnect_;
};

// Connects; gives no driver when that fails.
base::Error NewMgoDriver(const types::ClientOpts& opts, std::shared_ptr<mgoDriver>* out);

// A library error in the legacy client's words: a failed server selection
// is "no reachable servers", a timed-out connection "i/o timeout" and
// another lost connection "EOF"; the library's error stays the cause.
// Other errors are returned as they are.
base::Error LegacyError(const base::Error& err);

}  // namespace norq::persistent::internal::driver::mgo
