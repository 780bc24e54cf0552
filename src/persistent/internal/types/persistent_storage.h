// PersistentStorage: the one storage interface over the persistent
// back-ends (MongoDB through the official or the legacy driver, and
// PostgreSQL), with records (DBObject) that carry a 12-byte identifier and
// filters, updates, pipelines, collection options and index keys written
// as DBM documents.
//
// Every operation takes a cancellation context first; the row argument
// names the collection through its TableName. Results come back through
// the out-pointers beside the error. Finding nothing is an error, never an
// empty success, for a one-record Query, Delete, Update, BulkUpdate and
// UpdateAll: test it with utils::IsErrNoRows. No operation retries.
//
// Reserved filter keys (never conditions): "_sort" (text: a field,
// "+field", "-field", or "$textScore:name" for relevance), "_limit" and
// "_offset" (plain integers, honoured above 0) in every driver's Query;
// "_collection" in the legacy driver's Query; "_date_sharding" and
// "_count" in the PostgreSQL driver only. A reserved key with a value of
// another type is ignored.
//
// Thread-safety: an implementation is safe for concurrent operations from
// any number of threads; one storage is shared by all tasks of its owner.
// A driver may replace its connection after a connection failure while
// other operations run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "persistent/model/any_ptr.h"
#include "persistent/model/db_object.h"
#include "persistent/model/dbm.h"
#include "persistent/model/index.h"
#include "persistent/utils/info.h"

namespace norq::persistent::internal::types {

class PersistentStorage {
 public:
  using Context = base::Context;
  using DBM = model::DBM;
  using DBObject = model::DBObject;

  virtual ~PersistentStorage() = default;

  // Runs the pipeline on row's collection; each output document becomes a
  // DBM, an "_id" holding an object identifier an ObjectID.
  virtual base::Error Aggregate(const Context& ctx, DBObject row, const std::vector<DBM>& pipeline,
                                std::vector<DBM>* out) = 0;
  // Query i selects what row i updates (none: each row's own identifier);
  // every row's fields are set; all go to the first row's collection.
  virtual base::Error BulkUpdate(const Context& ctx, const std::vector<DBObject>& rows,
                                 const std::vector<DBM>& queries) = 0;
  // Drops every index of row's collection but the identifier index.
  virtual base::Error CleanIndexes(const Context& ctx, DBObject row) = 0;
  // Counts what matches the one filter (none: everything).
  virtual base::Error Count(const Context& ctx, DBObject row, const std::vector<DBM>& filters,
                            int64_t* count) = 0;
  virtual base::Error CreateIndex(const Context& ctx, DBObject row, const model::Index& index) = 0;
  // The database's statistics document for row's collection.
  virtual base::Error DBTableStats(const Context& ctx, DBObject row, DBM* out) = 0;
  // Deletes what the one query matches (none: row's identifier).
  virtual base::Error Delete(const Context& ctx, DBObject row, const std::vector<DBM>& queries) = 0;
  virtual base::Error Drop(const Context& ctx, DBObject row) = 0;
  virtual base::Error DropDatabase(const Context& ctx) = 0;
  // Deletes every document of the collection, then drops it.
  virtual base::Error DropTable(const Context& ctx, const std::string& name, int64_t* deleted) = 0;
  // *out is filled as far as the server answered, also beside an error.
  virtual base::Error GetDatabaseInfo(const Context& ctx, utils::Info* out) = 0;
  virtual base::Error GetIndexes(const Context& ctx, DBObject row,
                                 std::vector<model::Index>* out) = 0;
  virtual base::Error GetTables(const Context& ctx, std::vector<std::string>* out) = 0;
  virtual base::Error HasTable(const Context& ctx, const std::string& name, bool* out) = 0;
  // Inserts the rows in order into the first row's collection; a row
  // without an identifier gets a new one, written back into it.
  virtual base::Error Insert(const Context& ctx, const std::vector<DBObject>& rows) = 0;
  // Makes sure each row's collection exists; options i are row i's
  // creation options.
  virtual base::Error Migrate(const Context& ctx, const std::vector<DBObject>& rows,
                              const std::vector<DBM>& options) = 0;
  virtual base::Error Ping(const Context& ctx) = 0;
  // Decodes the matches into result: every match (at most "_limit") into a
  // list, the first into one record.
  virtual base::Error Query(const Context& ctx, DBObject row, model::AnyPtr result,
                            const DBM& query) = 0;
  // Sets every field of row on what the one query selects (none: row's
  // identifier).
  virtual base::Error Update(const Context& ctx, DBObject row, const std::vector<DBM>& queries) = 0;
  // Applies the update operators to every match of query.
  virtual base::Error UpdateAll(const Context& ctx, DBObject row, const DBM& query,
                                const DBM& update) = 0;
  // Applies update to the first match of query, inserting when none
  // matches, and decodes the document as it is afterwards into row.
  virtual base::Error Upsert(const Context& ctx, DBObject row, const DBM& query,
                             const DBM& update) = 0;
};

}  // namespace norq::persistent::internal::types
