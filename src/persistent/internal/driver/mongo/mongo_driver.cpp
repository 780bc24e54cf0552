/*
 * Carries out the official driver's operations on MongoDB. An operation takes one snapshot of the
 * connection, opens a Collection on it, translates its DBM queries and rows to BSON, and runs a
 * request from commands.h. Many of them pass the outcome through handleStoreError, which may
 * replace the client when the error calls for it but still returns the error, so the operation is
 * not repeated here. Writes that match nothing, and one-record reads that find nothing, end in
 * ErrNoDocuments.
 */
#include "persistent/internal/driver/mongo/mongo_driver.h"

#include <string>
#include <vector>

#include "persistent/internal/driver/mongo/bson_doc.h"
#include "persistent/internal/driver/mongo/collection.h"
#include "persistent/internal/driver/mongo/commands.h"
#include "persistent/internal/driver/mongo/context_wait.h"
#include "persistent/internal/driver/mongo/query.h"
#include "persistent/internal/helper/helper.h"
#include "persistent/utils/no_rows.h"
#include "reflect/describe.h"

namespace norq::persistent::internal::driver::mongo {
namespace {

using model::DBM;
using reflect::Dynamic;

base::Error Encode(const DBM& m, Bson* out) { return AppendDBM(out->get(), m); }

// The filter {"_id": id}.
base::Error IdFilter(const model::DBObject& row, Bson* out) {
  return Encode(DBM{{"_id", Dynamic::Of(row.GetObjectID())}}, out);
}

// The filter of a one-row write: the translated query, or the row's id.
base::Error RowFilter(const model::DBObject& row, const std::vector<DBM>& queries, Bson* out) {
  if (queries.empty()) return IdFilter(row, out);
  return Encode(buildQuery(queries[0]), out);
}

}  // namespace

// Joins each key and its value with underscores, in key order: {"age": -1} and {"name": 1} give
// "age_-1_name_1". A value of a type not tested below leaves only the key and its underscore, as
// in "loc_".
std::string DefaultIndexName(const std::vector<std::pair<std::string, Dynamic>>& keys) {
  std::string name;
  for (const auto& [k, v] : keys) {
    if (!name.empty()) name += "_";
    name += k + "_";
    if (auto* s = v.As<std::string>()) {
      name += *s;
    } else if (auto* i = v.As<reflect::GoInt>()) {
      name += std::to_string(*i);
    } else if (auto* i32 = v.As<int32_t>()) {
      name += std::to_string(*i32);
    } else if (auto* i64 = v.As<int64_t>()) {
      name += std::to_string(*i64);
    } else if (auto* d = v.As<double>()) {
      // The fraction is cut off, so 1.0 reads "1", as an integer key would.
      name += std::to_string(int64_t(*d));
    }
  }
  return name;
}

// Builds {"$set": row}. When the filter is the row's own id, "_id" is left out, as the matched
// document has it already. When a query chose the documents "_id" stays in, and MongoDB refuses a
// $set that would change it.
base::Error SetRow(const model::DBObject& row, bool by_own_id, Bson* out) {
  Bson fields;
  if (base::Error err = AppendValue(fields.get(), row.Type(), row.Value())) return err;
  Bson kept;
  if (by_own_id) {
    bson_copy_to_excluding_noinit(fields.get(), kept.get(), "_id", nullptr);
  } else {
    bson_concat(kept.get(), fields.get());
  }
  BSON_APPEND_DOCUMENT(out->get(), "$set", kept.get());
  return {};
}

// The elements are appended to one document in the order of index.Keys, which is the field order
// of a compound index. The same translated pairs feed the default name, so name and keys agree; a
// name given in the index wins.
base::Error IndexKeys(const model::Index& index, Bson* keys, std::string* name) {
  std::vector<std::pair<std::string, Dynamic>> order;
  for (const DBM& element : index.Keys) {
    DBM translated = buildQuery(element);
    if (base::Error err = Encode(translated, keys)) return err;
    for (const auto& [k, v] : translated) order.emplace_back(k, v);
  }
  *name = index.Name.empty() ? DefaultIndexName(order) : index.Name;
  return {};
}

// Nothing is connected here; NewMongoDriver does that. The reconnect callback has a copy of opts
// made before the first Connect, so its first attempt starts from the caller's connection string.
// Connect writes the normalised string back into that copy, which is why the lambda is mutable.
mongoDriver::mongoDriver(const types::ClientOpts& opts)
    : lifeCycle_(std::make_shared<lifeCycle>(lifeCycle::Flavor::kOfficial)),
      options_(opts),
      // An attempt works on its own copy of the options and keeps the
      // lifeCycle alive, as it may outlast the driver.
      reconnect_([life = lifeCycle_, opts = types::ClientOpts(opts)]() mutable {
        return life->Connect(&opts);
      }) {}

// On failure *out stays null, because it is set only after Connect, and so the ping, has
// succeeded.
base::Error NewMongoDriver(const types::ClientOpts& opts, std::shared_ptr<mongoDriver>* out) {
  out->reset();
  if (opts.ConnectionString.empty()) return base::New("can't connect without connection string");
  auto d = std::make_shared<mongoDriver>(opts);
  if (base::Error err = d->lifeCycle_->Connect(&d->options_)) return err;
  *out = std::move(d);
  return {};
}

// Decides what a failed request does to the connection. Success and errors that do not call for a
// reconnection pass through unchanged, so callers can hand over any result directly. used must be
// the snapshot the request ran on, since it tells which pool failed.
base::Error mongoDriver::handleStoreError(const Context& ctx, const lifeCycle::Snapshot& used,
                                          const base::Error& err) {
  if (!err) return {};
  if (!helper::MongoShouldReconnect(err)) return err;
  // An operation cut short by its caller's deadline says nothing of the
  // connection; replacing the client then would make every tight deadline
  // cost a new pool.
  if (Ended(ctx)) return WithEnded(ctx, err);
  // Operations that share a pool can fail together. The callback tells whether the failed pool is
  // still the current one or another operation has replaced it meanwhile.
  base::Error connect =
      reconnect_.Reconnect(ctx, [&] { return lifeCycle_->IsCurrent(used.client); });
  if (connect) {
    return base::Wrap("error reconnecting: " + connect.Message() + " after error: " + err.Message(),
                      {connect, err});
  }
  // The first error is returned even after a successful reconnection: the operation did not
  // complete, and it is up to the caller to run it again on the new client.
  return err;
}

// The table name of the first row decides the collection for all of them, so the rows must belong
// to one table.
base::Error mongoDriver::Insert(const Context& ctx, const std::vector<DBObject>& rows) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  if (rows.empty()) return base::New("rows cannot be empty");
  Collection c;
  if (base::Error err = c.Open(ctx, s, rows[0].TableName())) return err;
  return handleStoreError(ctx, s, InsertRows(c, rows));
}

// Without a query the row's id is the filter; with one, the query alone decides, and every
// document it matches is deleted, not just one.
base::Error mongoDriver::Delete(const Context& ctx, DBObject row, const std::vector<DBM>& queries) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  if (queries.size() > 1) return base::New("multiple queries for one row");
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  Bson filter;
  if (base::Error err = RowFilter(row, queries, &filter)) return err;
  WriteResult r;
  if (base::Error err = DeleteMany(c, filter.get(), &r)) return handleStoreError(ctx, s, err);
  return r.deleted == 0 ? utils::ErrNoDocuments : base::Error();
}

base::Error mongoDriver::Count(const Context& ctx, DBObject row, const std::vector<DBM>& filters,
                               int64_t* count) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  *count = 0;
  if (filters.size() > 1) return base::New("only one filter is supported");
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  Bson filter;
  // Without a filter the document stays empty, which matches the whole collection.
  if (!filters.empty()) {
    if (base::Error err = Encode(buildQuery(filters[0]), &filter)) return err;
  }
  return handleStoreError(ctx, s, CountDocuments(c, filter.get(), count));
}

// The kind of result sets the kind of read: a slice takes a list, anything else one record. An
// empty list is a success, while a one-record read that finds nothing gives ErrNoDocuments.
base::Error mongoDriver::Query(const Context& ctx, DBObject row, model::AnyPtr result,
                               const DBM& query) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  if (result.IsNil()) return base::New("result must be a non-nil pointer");
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  const bool all = helper::IsSlice(result);
  Bson filter, opts;
  // The same query is read twice, here for the conditions and by FindOptions for the reserved keys
  // such as "_sort".
  if (base::Error err = Encode(buildQuery(query), &filter)) return err;
  if (base::Error err = FindOptions(query, all, &opts)) return err;
  std::vector<OwnedBson> docs;
  if (base::Error err = Find(c, filter.get(), opts.get(), &docs)) {
    return handleStoreError(ctx, s, err);
  }
  bool found = false;
  base::Error err = DecodeResult(docs, result, all, &found);
  if (!all && !found) return utils::ErrNoDocuments;
  return handleStoreError(ctx, s, err);
}

base::Error mongoDriver::Drop(const Context& ctx, DBObject row) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  // The official client treats dropping a missing collection as success.
  return handleStoreError(ctx, s, DropCollection(c, true));
}

// The row becomes a $set document. The update runs with many set, so a query that matches several
// documents writes the row's fields into each of them.
base::Error mongoDriver::Update(const Context& ctx, DBObject row, const std::vector<DBM>& queries) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  if (queries.size() > 1) return base::New("multiple queries for one row");
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  Bson filter, update;
  if (base::Error err = RowFilter(row, queries, &filter)) return err;
  if (base::Error err = SetRow(row, queries.empty(), &update)) return err;
  WriteResult r;
  if (base::Error err = UpdateDocs(c, filter.get(), update.get(), true, &r)) {
    return handleStoreError(ctx, s, err);
  }
  // The test is on matched, not modified: a document that already holds the new values counts as
  // matched but not modified, and that is a success.
  return r.matched == 0 ? utils::ErrNoDocuments : base::Error();
}

base::Error mongoDriver::BulkUpdate(const Context& ctx, const std::vector<DBObject>& rows,
                                    const std::vector<DBM>& queries) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  if (!queries.empty() && queries.size() != rows.size()) {
    return base::New("only one query per row is allowed");
  }
  if (rows.empty()) return base::New("rows cannot be empty");
  Collection c;
  if (base::Error err = c.Open(ctx, s, rows[0].TableName())) return err;
  // docs owns the documents, and filters and updates only point at them. Each one is allocated on
  // its own, so the pointers stay valid when docs grows; 3 rows give 6 entries, filter and update
  // in turn.
  std::vector<std::unique_ptr<Bson>> docs;
  std::vector<Bson*> filters, updates;
  for (size_t i = 0; i < rows.size(); ++i) {
    Bson* f = docs.emplace_back(std::make_unique<Bson>()).get();
    Bson* u = docs.emplace_back(std::make_unique<Bson>()).get();
    base::Error err = queries.empty() ? IdFilter(rows[i], f) : Encode(buildQuery(queries[i]), f);
    if (!err) err = SetRow(rows[i], queries.empty(), u);
    // A row that cannot be encoded ends the call before anything is sent, so no other row is
    // updated either.
    if (err) return err;
    filters.push_back(f);
    updates.push_back(u);
  }
  WriteResult r;
  if (base::Error err = BulkUpdateOne(c, filters, updates, &r)) {
    return handleStoreError(ctx, s, err);
  }
  // matched covers the whole bulk, so one match is enough: with 3 rows and matched at 2, the call
  // succeeds and does not tell which row was absent.
  return r.matched == 0 ? utils::ErrNoDocuments : base::Error();
}

// Unlike Update, the update document is not wrapped in $set; it is sent as buildQuery translates
// it, so the caller supplies the update operators.
base::Error mongoDriver::UpdateAll(const Context& ctx, DBObject row, const DBM& query,
                                   const DBM& update) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  Bson filter, doc;
  if (base::Error err = Encode(buildQuery(query), &filter)) return err;
  if (base::Error err = Encode(buildQuery(update), &doc)) return err;
  WriteResult r;
  if (base::Error err = UpdateDocs(c, filter.get(), doc.get(), true, &r)) {
    return handleStoreError(ctx, s, err);
  }
  return r.matched == 0 ? utils::ErrNoDocuments : base::Error();
}

// Asks the server for collections of exactly this name. Errors come back without a reconnection
// attempt: GetIndexes hands them to handleStoreError itself, and Migrate wraps them.
base::Error mongoDriver::HasTable(const Context& ctx, const std::string& name, bool* out) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  *out = false;
  Collection c;
  if (base::Error err = c.OpenDatabase(ctx, s)) return err;
  bson_t* filter = BCON_NEW("name", BCON_UTF8(name.c_str()));
  std::vector<std::string> names;
  base::Error err = CollectionNames(c, filter, &names);
  bson_destroy(filter);
  *out = !err && !names.empty();
  return err;
}

base::Error mongoDriver::Ping(const Context& ctx) {
  if (base::Error err = ctx.Err()) return err;
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  // Ping opens no Collection, so it tests the client itself; PingClient takes a reference and
  // needs a pool to be there.
  if (!s.client) return base::New("session closed");
  return handleStoreError(ctx, s, PingClient(ctx, *s.client));
}

base::Error mongoDriver::CreateIndex(const Context& ctx, DBObject row, const model::Index& index) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  if (index.Keys.empty()) return base::New("index keys cannot be empty");
  if (index.IsTTLIndex && index.Keys.size() > 1) {
    return base::New("TTL indexes are single-field indexes, compound indexes do not support TTL");
  }
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  Bson keys;
  std::string name;
  if (base::Error err = IndexKeys(index, &keys, &name)) return err;
  // The TTL is passed as a 32-bit count of seconds, and only for a TTL index; a null pointer
  // stands for no expiry.
  const int32_t ttl = int32_t(index.TTL);
  return handleStoreError(
      ctx, s,
      CreateIndexes(c, keys.get(), name, &index.Background, index.IsTTLIndex ? &ttl : nullptr));
}

// A missing collection is reported as an error rather than as an empty list, hence the HasTable
// call first. An index that cannot be decoded ends the call, with those before it already in out.
base::Error mongoDriver::GetIndexes(const Context& ctx, DBObject row,
                                    std::vector<model::Index>* out) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  out->clear();
  bool exists = false;
  if (base::Error err = HasTable(ctx, row.TableName(), &exists)) {
    return handleStoreError(ctx, s, err);
  }
  if (!exists) return base::New("collection not found");
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  std::vector<OwnedBson> specs;
  if (base::Error err = ListIndexes(c, &specs)) return handleStoreError(ctx, s, err);
  for (const OwnedBson& spec : specs) {
    model::Index index;
    bson_iter_t it;
    if (bson_iter_init_find(&it, spec.get(), "name") && BSON_ITER_HOLDS_UTF8(&it)) {
      index.Name = bson_iter_utf8(&it, nullptr);
    }
    index.Keys.MakeEmpty();
    bson_iter_t key;
    if (bson_iter_init_find(&it, spec.get(), "key") && BSON_ITER_HOLDS_DOCUMENT(&it) &&
        bson_iter_recurse(&it, &key)) {
      // Each field of the key document becomes a DBM of its own, which keeps the field order:
      // {"a": 1, "b": -1} gives the two entries {"a": 1} and {"b": -1}. This is the shape
      // IndexKeys takes.
      while (bson_iter_next(&key)) {
        Bson one;
        bson_append_iter(one.get(), bson_iter_key(&key), -1, &key);
        DBM entry;
        if (base::Error err = DecodeDBM(one.get(), &entry)) return err;
        index.Keys.push_back(std::move(entry));
      }
    }
    // The presence of this field is what marks a TTL index, so a value of 0 still counts as one.
    if (bson_iter_init_find(&it, spec.get(), "expireAfterSeconds") && BSON_ITER_HOLDS_NUMBER(&it)) {
      index.IsTTLIndex = true;
      index.TTL = bson_iter_as_int64(&it);
    }
    out->push_back(std::move(index));
  }
  return {};
}

// Creates the missing collections one at a time and leaves existing ones as they are, without
// applying their options. A failure stops the loop and keeps what was created before it, so a
// later run skips those. options is either empty or matched to rows by position.
base::Error mongoDriver::Migrate(const Context& ctx, const std::vector<DBObject>& rows,
                                 const std::vector<DBM>& options) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  if (!options.empty() && options.size() != rows.size()) {
    return base::New("only one options per row is allowed");
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string name = rows[i].TableName();
    bool exists = false;
    if (base::Error err = HasTable(ctx, name, &exists)) {
      return base::Wrap("error looking for table: " + err.Message(), {err});
    }
    if (exists) continue;
    Collection c;
    base::Error err = c.OpenDatabase(ctx, s);
    if (!err) {
      Bson opts;
      if (!options.empty()) buildOpt(options[i], opts.get());
      err = CreateCollection(c, name, opts.get());
    }
    if (err) return base::Wrap("error creating table: " + err.Message(), {err});
  }
  return {};
}

base::Error mongoDriver::DropDatabase(const Context& ctx) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  Collection c;
  if (base::Error err = c.OpenDatabase(ctx, s)) return err;
  // The namespace is needed: inside the class the plain name finds this method, which hides the
  // free function. The error is returned directly, with no reconnection attempt.
  return mongo::DropDatabase(c);
}

base::Error mongoDriver::DBTableStats(const Context& ctx, DBObject row, DBM* out) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  *out = DBM();
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  bson_t* cmd = BCON_NEW("collStats", BCON_UTF8(c.name().c_str()));
  Bson reply;
  base::Error err = RunCommand(c, "", cmd, &reply);
  bson_destroy(cmd);
  if (!err) err = DecodeDBM(reply.get(), out);
  // Clears what a failed decoding may have left, so that out is empty whenever an error is
  // returned.
  if (err) *out = DBM();
  return handleStoreError(ctx, s, err);
}

base::Error mongoDriver::Aggregate(const Context& ctx, DBObject row,
                                   const std::vector<DBM>& pipeline, std::vector<DBM>* out) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  out->clear();
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  return handleStoreError(ctx, s, AggregateDocs(c, pipeline, false, out));
}

base::Error mongoDriver::CleanIndexes(const Context& ctx, DBObject row) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  // "*" makes MongoDB drop every index of the collection except the one on "_id".
  return handleStoreError(ctx, s, DropIndex(c, "*"));
}

// query and update go to UpsertOne without passing through buildQuery, unlike those of UpdateAll.
// row serves twice: it names the collection, and it receives the resulting document.
base::Error mongoDriver::Upsert(const Context& ctx, DBObject row, const DBM& query,
                                const DBM& update) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  return handleStoreError(ctx, s, UpsertOne(c, query, update, row));
}

base::Error mongoDriver::GetDatabaseInfo(const Context& ctx, utils::Info* out) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  *out = utils::Info();
  Collection c;
  // The probe runs without the operation's context, as the client's own
  // command helper does.
  if (base::Error err = c.OpenDatabase(base::Context(), s)) return err;
  base::Error err = BuildInfoVersion(c, &out->Version);
  // The type is probed even when the version could not be read, so out may carry a Type along with
  // an error. DBType takes its own snapshot, which can be newer than s.
  out->Type = lifeCycle_->DBType();
  return handleStoreError(ctx, s, err);
}

base::Error mongoDriver::GetTables(const Context& ctx, std::vector<std::string>* out) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  out->clear();
  Collection c;
  if (base::Error err = c.OpenDatabase(ctx, s)) return err;
  return CollectionNames(c, nullptr, out);
}

// The documents are deleted before the collection is dropped because the deletion is what yields
// their number. If it fails, the collection stays and *deleted is 0; if only the drop fails,
// *deleted still tells how many documents are gone.
base::Error mongoDriver::DropTable(const Context& ctx, const std::string& name, int64_t* deleted) {
  const lifeCycle::Snapshot s = lifeCycle_->Current();
  *deleted = 0;
  Collection c;
  if (base::Error err = c.Open(ctx, s, name)) return err;
  Bson all;
  WriteResult r;
  if (base::Error err = DeleteMany(c, all.get(), &r)) return err;
  base::Error err = DropCollection(c, true);
  *deleted = r.deleted;
  return err;
}

}  // namespace norq::persistent::internal::driver::mongo
