// The libmongoc calls both MongoDB drivers are made of: each runs one
// request on an opened Collection and reports the raw outcome (counts,
// documents) with libmongoc's error mapped by FromMongoc. The drivers add
// their own semantics (what "nothing matched" means, which errors make
// them reconnect) on top.
//
// Thread-safety: each call uses only the Collection it is given, which
// belongs to one operation. Each request goes through Collection::Request,
// so that its waits (for a server, on the socket) end by the operation's
// deadline, inside a runtime::BlockingRegion.
#pragma once

#include <bson/bson.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "persistent/internal/driver/mongo/bson_doc.h"
#include "persistent/internal/driver/mongo/collection.h"
#include "persistent/model/any_ptr.h"
#include "persistent/model/db_object.h"
#include "persistent/model/dbm.h"

namespace norq::persistent::internal::driver::mongo {

// A document copied out of a cursor.
class OwnedBson {
 public:
  explicit OwnedBson(bson_t* d) : doc_(d) {}
  OwnedBson(OwnedBson&& o) noexcept : doc_(o.doc_) { o.doc_ = nullptr; }
  OwnedBson(const OwnedBson&) = delete;
  OwnedBson& operator=(const OwnedBson&) = delete;
  ~OwnedBson() {
    if (doc_ != nullptr) bson_destroy(doc_);
  }
  const bson_t* get() const { return doc_; }

 private:
  bson_t* doc_;
};

// The outcome counts of a write.
struct WriteResult {
  int64_t matched = 0;
  int64_t modified = 0;
  int64_t deleted = 0;
};

// Gives rows without an identifier a new one (written back into them),
// then inserts them in one ordered bulk write: the first failure stops it.
base::Error InsertRows(Collection& c, const std::vector<model::DBObject>& rows);
base::Error DeleteMany(Collection& c, const bson_t* filter, WriteResult* out);
base::Error UpdateDocs(Collection& c, const bson_t* filter, const bson_t* update, bool many,
                       WriteResult* out);
// One update-one request per (filter, update) pair, as one ordered bulk.
base::Error BulkUpdateOne(Collection& c, const std::vector<Bson*>& filters,
                          const std::vector<Bson*>& updates, WriteResult* out);
base::Error CountDocuments(Collection& c, const bson_t* filter, int64_t* out);

// The find options of a query's reserved keys: "_sort" (a non-empty text),
// "_offset" and, for a list read, "_limit" (plain integers above 0); a
// one-record read is limited to one.
base::Error FindOptions(const model::DBM& query, bool all, Bson* out);
base::Error Find(Collection& c, const bson_t* filter, const bson_t* opts,
                 std::vector<OwnedBson>* out);
// Decodes docs into result: all of them into a list (an empty one when
// there are none), or the first into one record; false in *found when a
// one-record read has nothing.
base::Error DecodeResult(const std::vector<OwnedBson>& docs, model::AnyPtr result, bool all,
                         bool* found);

// Collection names of the database, with an optional listCollections
// filter.
base::Error CollectionNames(Collection& c, const bson_t* filter, std::vector<std::string>* out);
// Runs cmd on the database db ("" for the operation's own).
base::Error RunCommand(Collection& c, const std::string& db, const bson_t* cmd, Bson* reply);
base::Error ListIndexes(Collection& c, std::vector<OwnedBson>* out);
base::Error CreateIndexes(Collection& c, const bson_t* key, const std::string& name,
                          const bool* background, const int32_t* expire_after_seconds);
base::Error DropIndex(Collection& c, const std::string& name);
base::Error CreateCollection(Collection& c, const std::string& name, const bson_t* opts);
// Drops the collection; a collection that does not exist is not an error
// when missing_ok.
base::Error DropCollection(Collection& c, bool missing_ok);
base::Error DropDatabase(Collection& c);
// Runs the pipeline and decodes each document into a DBM, with an "_id"
// object identifier turned into an ObjectID.
base::Error AggregateDocs(Collection& c, const std::vector<model::DBM>& pipeline,
                          bool allow_disk_use, std::vector<model::DBM>* out);
// Find-and-modify with upsert, both documents as given; the new document
// is decoded into row.
base::Error UpsertOne(Collection& c, const model::DBM& query, const model::DBM& update,
                      const model::DBObject& row);

// The server's version from {"buildInfo": 1} on "admin".
base::Error BuildInfoVersion(Collection& c, std::string* version);

}  // namespace norq::persistent::internal::driver::mongo
