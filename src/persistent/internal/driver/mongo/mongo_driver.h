// mongoDriver: PersistentStorage over MongoDB through libmongoc, the
// "mongo-go" driver. Filters go through buildQuery; an operation whose
// error means the connection is gone (MongoShouldReconnect) makes the
// driver reconnect before that error is returned, and the next operation
// runs on the new client. Reconnections are coalesced (ReconnectFlight):
// an operation waits, within its context, for the one attempt in flight,
// and one whose client was replaced meanwhile starts none. An operation
// that failed only once its caller's deadline had passed does not
// reconnect: its error says nothing of the connection.
//
// Thread-safety: safe for concurrent operations from any number of
// threads (each leases its own libmongoc client from the current pool).
// Every wait on the server sits in a runtime::BlockingRegion and ends by the
// operation's deadline.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "persistent/internal/driver/mongo/bson_doc.h"
#include "persistent/internal/driver/mongo/life_cycle.h"
#include "persistent/internal/driver/mongo/reconnect_flight.h"
#include "persistent/internal/types/client_opts.h"
#include "persistent/internal/types/persistent_storage.h"

namespace norq::persistent::internal::driver::mongo {

class mongoDriver final : public types::PersistentStorage {
 public:
  explicit mongoDriver(const types::ClientOpts& opts);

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

  lifeCycle& LifeCycle() { return *lifeCycle_; }

 private:
  friend base::Error NewMongoDriver(const types::ClientOpts& opts,
                                    std::shared_ptr<mongoDriver>* out);

  // The operation's error after the reconnect decision; used is the
  // snapshot the operation worked on.
  base::Error handleStoreError(const Context& ctx, const lifeCycle::Snapshot& used,
                               const base::Error& err);

  std::shared_ptr<lifeCycle> lifeCycle_;
  // The copy of the caller's options; the first Connect writes the
  // normalised connection string back into it before the driver is shared.
  types::ClientOpts options_;
  ReconnectFlight reconnect_;
};

// {"$set": row}. When the row selects itself by its identifier, "_id" is
// left out: setting it to the value it already has changes nothing on a
// server, and servers that refuse any write to "_id" then take the update.
base::Error SetRow(const model::DBObject& row, bool by_own_id, Bson* out);
// The clients' default index name: each key and its value, joined by "_"
// ("timestamp_-1_orgid_1").
std::string DefaultIndexName(const std::vector<std::pair<std::string, reflect::Dynamic>>& keys);
// The key document of an index (each element translated, in order) and its
// name (Name, or the client's default "field_value_..." name).
base::Error IndexKeys(const model::Index& index, Bson* keys, std::string* name);

// Fails with "can't connect without connection string" before anything
// else; otherwise connects, and gives no driver when that fails.
base::Error NewMongoDriver(const types::ClientOpts& opts, std::shared_ptr<mongoDriver>* out);

}  // namespace norq::persistent::internal::driver::mongo
