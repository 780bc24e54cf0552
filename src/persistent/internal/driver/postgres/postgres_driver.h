// driver: PersistentStorage over PostgreSQL through the ORM, the
// "postgres" driver. Each DBObject is a row of the table its TableName
// names; DBM filters and update documents are translated into ORM
// conditions and assignments, pipelines into one SELECT, index
// definitions into CREATE INDEX statements (TTL indexes expire rows
// through the lifecycle's expiry task).
//
// Thread-safety: every operation may run concurrently from any number of
// threads; Connect, Close and DropDatabase are serialised by the
// lifecycle and may overlap operations, which then fail cleanly (see
// lifeCycle). A record passed in belongs to the calling thread for the
// duration of the call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "persistent/internal/driver/postgres/errors.h"
#include "persistent/internal/driver/postgres/life_cycle.h"
#include "persistent/internal/types/client_opts.h"
#include "persistent/internal/types/persistent_storage.h"
#include "velmar/clause/value.h"

namespace norq::persistent::internal::driver::postgres {

// Column name to its new value: a plain value (bound; nil sets NULL) or a
// clause expression (clause::Expr, written in place of a parameter).
using Assignments = std::map<std::string, velmar::clause::Value>;

// The column a filter or index key addresses: "_id", the document
// stores' identifier field, is the table's "id" column; any other key is
// itself.
std::string idColumn(std::string_view key);

class driver final : public types::PersistentStorage, public lifeCycle {
 public:
  driver() = default;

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

  // The driver's options; NewPostgresDriver never sets them.
  std::shared_ptr<types::ClientOpts> options;
  // Reads day-sharded tables for "_date_sharding" (needs options too).
  bool TableSharding = false;

  // Narrows stmt by the query document q; result names the base table of
  // date sharding. Runs nothing but the sharding catalogue query.
  base::Error translateQuery(velmar::DBPtr stmt, const DBM& q, const model::DBObject& result,
                             velmar::DBPtr* out) const;
  // The assignments of an update document; stmt comes back unchanged.
  base::Error applyMongoUpdateOperators(velmar::DBPtr stmt, const DBM& update, velmar::DBPtr* out,
                                        Assignments* assignments) const;

 private:
  // The table name of record, or ErrorSessionClosed, ErrorNilObject or
  // ErrorEmptyTableName.
  base::Error validateDBAndTable(const model::DBObject& record, std::string* table) const;
  // A session of db bound to ctx (Session with only the context set).
  static velmar::DBPtr session(const velmar::DBPtr& db, const Context& ctx);

  // Runs UPDATE on stmt with the assignments (nothing when empty); the
  // handle carries Error and RowsAffected.
  static velmar::DBPtr updates(velmar::DBPtr stmt, const Assignments& assignments);
  base::Error fetchUpdatedRow(velmar::DBPtr tx, const std::string& table, const DBM& query,
                              const model::DBObject& record) const;

  base::Error tableExists(const Context& ctx, const std::string& name, bool* out) const;
  base::Error indexExists(const Context& ctx, const std::string& table, const std::string& index,
                          bool* out) const;
};

// Makes a driver and connects it; on failure returns no driver and the
// connect step's error.
base::Error NewPostgresDriver(const types::ClientOpts* opts, std::shared_ptr<driver>* out);

}  // namespace norq::persistent::internal::driver::postgres
