/*
 * Runs storage operations against MongoDB and reports their outcome in the legacy client's terms.
 * An operation takes a snapshot of the current connection, opens a collection or the database on
 * it, encodes its filters and documents as BSON and calls a mongo helper. Server errors then go
 * through handleStoreError, which translates them and reconnects when the text names a lost
 * connection; GetTables and DropTable only translate. The snapshot has to be taken before the
 * work, since it tells the reconnect logic which client failed. A failed operation is not repeated
 * here, so a retry is up to the caller.
 */
#include "persistent/internal/driver/mgo/mgo_driver.h"

#include <string>
#include <string_view>
#include <vector>

#include "persistent/internal/driver/mgo/index_keys.h"
#include "persistent/internal/driver/mongo/bson_doc.h"
#include "persistent/internal/driver/mongo/collection.h"
#include "persistent/internal/driver/mongo/commands.h"
#include "persistent/internal/driver/mongo/context_wait.h"
#include "persistent/internal/driver/mongo/mongo_driver.h"
#include "persistent/internal/driver/mongo/query.h"
#include "persistent/internal/helper/helper.h"
#include "persistent/internal/helper/mongo_error.h"
#include "persistent/utils/no_rows.h"
#include "reflect/describe.h"

namespace norq::persistent::internal::driver::mgo {
namespace {

using model::DBM;
using mongo::Bson;
using mongo::Collection;
using mongo::OwnedBson;
using mongo::WriteResult;
using reflect::Dynamic;

// The texts by which the legacy client's errors say the connection is
// gone, in the order they are looked for.
constexpr std::string_view kReconnectTexts[] = {"EOF", "Closed explicitly", "reset by peer",
                                                "no reachable servers", "i/o timeout"};

bool Contains(const std::string& s, std::string_view piece) {
  return s.find(piece) != std::string::npos;
}

base::Error Encode(const DBM& m, Bson* out) { return mongo::AppendDBM(out->get(), m); }

base::Error IdFilter(const model::DBObject& row, Bson* out) {
  return Encode(DBM{{"_id", Dynamic::Of(row.GetObjectID())}}, out);
}

// With no query the row is addressed by its _id. Only the first query is read, so callers must
// refuse longer lists beforehand, as Delete and Update do.
base::Error RowFilter(const model::DBObject& row, const std::vector<DBM>& queries, Bson* out) {
  if (queries.empty()) return IdFilter(row, out);
  return Encode(mongo::buildQuery(queries[0]), out);
}

// The legacy driver's collection-creation options.
void buildOpt(const DBM& o, bson_t* out) {
  auto put = [out](const char* key, const Dynamic& v) {
    (void)mongo::AppendDBM(out, DBM{{key, v}});
  };
  // As gives a pointer, so these conditions test the option's type and not its value: capped false
  // is still sent, while an option of another type is silently left out. The legacy names maxBytes
  // and maxDocs become the server's size and max.
  if (auto* v = o.Get("capped"); v && v->As<bool>()) put("capped", *v);
  if (auto* v = o.Get("maxBytes"); v && v->As<reflect::GoInt>()) put("size", *v);
  if (auto* v = o.Get("maxDocs"); v && v->As<reflect::GoInt>()) put("max", *v);
  if (auto* v = o.Get("disableIdIndex"); v && v->As<bool>())
    put("autoIndexId", Dynamic::Of(!*v->As<bool>()));
  // Here the value counts too: forceIdIndex set to false adds nothing.
  if (auto* v = o.Get("forceIdIndex"); v && v->As<bool>() && *v->As<bool>()) {
    put("autoIndexId", Dynamic::Of(true));
  }
  if (auto* v = o.Get("validator")) put("validator", *v);
  for (const char* key : {"validationLevel", "validationAction"}) {
    if (auto* v = o.Get(key); v && v->As<std::string>()) put(key, *v);
  }
  if (auto* v = o.Get("storageEngine"); v && v->As<std::string>()) put("storageEngine", *v);
}

// getColName: "_collection" when it is text, else row's collection.
base::Error getColName(const model::DBObject& row, const DBM& query, std::string* out) {
  // A "_collection" that is not text is passed over and the row decides. A query that does name
  // its collection works with a nil row, since the row is not touched before the return.
  if (const Dynamic* c = query.Get("_collection")) {
    if (auto* name = c->As<std::string>()) {
      *out = *name;
      return {};
    }
  }
  if (row.IsNil()) return base::New("unable to find collection name");
  *out = row.TableName();
  return {};
}

}  // namespace

base::Error LegacyError(const base::Error& err) {
  // Only errors the library labels as network errors are reworded. Others, such as a duplicate
  // key, reach the caller unchanged.
  auto* m = base::As<helper::MongoError>(err);
  if (m == nullptr || !m->HasErrorLabel("NetworkError")) return err;
  const std::string text = m->Message();
  // Tested before the timeout texts, so that a failed server selection whose message also mentions
  // a timeout still reads "no reachable servers".
  if (Contains(text, "No suitable servers") || Contains(text, "server selection")) {
    return base::Wrap("no reachable servers", {err});
  }
  if (Contains(text, "timeout") || Contains(text, "Timed out") || Contains(text, "timed out")) {
    return base::Wrap("i/o timeout", {err});
  }
  return base::Wrap("EOF", {err});
}

// Sets the parts up without connecting; NewMgoDriver makes the first connection. The lambda holds
// its own copy of the options, apart from options_. It can capture lifeCycle_ because that member
// is declared before reconnect_ and is therefore already initialised.
mgoDriver::mgoDriver(const types::ClientOpts& opts)
    : lifeCycle_(std::make_shared<mongo::lifeCycle>(mongo::lifeCycle::Flavor::kLegacy)),
      options_(opts),
      // An attempt keeps the lifeCycle alive, as it may outlast the driver.
      reconnect_([life = lifeCycle_, opts = types::ClientOpts(opts)]() mutable {
        return LegacyError(life->Connect(&opts));
      }) {}

base::Error NewMgoDriver(const types::ClientOpts& opts, std::shared_ptr<mgoDriver>* out) {
  out->reset();
  auto d = std::make_shared<mgoDriver>(opts);
  // The first connection bypasses reconnect_, so a failure goes straight to the caller, with *out
  // still empty from the reset above.
  if (base::Error err = d->lifeCycle_->Connect(&d->options_)) return LegacyError(err);
  *out = std::move(d);
  return {};
}

// Passes success through as no error, and otherwise always returns an error, even when the
// reconnect succeeds. For example, a network error reading "connection reset" becomes "EOF",
// matches the list, triggers a reconnect and is returned as "EOF"; the next operation then takes a
// snapshot of the new client.
base::Error mgoDriver::handleStoreError(const Context& ctx, const mongo::lifeCycle::Snapshot& used,
                                        const base::Error& raw) {
  if (!raw) return {};
  base::Error err = LegacyError(raw);
  const std::string text = err.Message();
  bool lost = false;
  // The search covers the whole message, so an error that LegacyError left alone also counts as a
  // lost connection when its text holds one of these pieces.
  for (std::string_view piece : kReconnectTexts) lost = lost || Contains(text, piece);
  if (!lost) return err;
  // As in the official driver: a caller's own deadline is no lost
  // connection.
  if (mongo::Ended(ctx)) return mongo::WithEnded(ctx, err);
  // The callback asks whether the client this operation used is still the current one, which tells
  // a connection that needs replacing from one that another thread has already replaced.
  base::Error connect =
      reconnect_.Reconnect(ctx, [&] { return lifeCycle_->IsCurrent(used.client); });
  if (connect) {
    // Both errors stay in the chain as causes, so callers can still find the original failure
    // behind the reconnect failure.
    return base::Wrap("error reconnecting to mongo: " + connect.Message() + " after error: " + text,
                      {connect, err});
  }
  return err;
}

base::Error mgoDriver::Insert(const Context& ctx, const std::vector<DBObject>& rows) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  if (rows.empty()) return base::New("rows cannot be empty");
  Collection c;
  // The first row names the collection for the whole batch, which is why an empty batch is refused
  // above.
  if (base::Error err = c.Open(ctx, s, rows[0].TableName())) return err;
  return handleStoreError(ctx, s, mongo::InsertRows(c, rows));
}

base::Error mgoDriver::Delete(const Context& ctx, DBObject row, const std::vector<DBM>& queries) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  if (queries.size() > 1) return base::New("multiple queries for one row");
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  Bson filter;
  if (base::Error err = RowFilter(row, queries, &filter)) return err;
  WriteResult r;
  // A query removes every document it matches, not just the first; without a query the filter is
  // the row's _id.
  if (base::Error err = mongo::DeleteMany(c, filter.get(), &r)) {
    return handleStoreError(ctx, s, err);
  }
  return r.deleted == 0 ? utils::ErrNotFound : base::Error();
}

base::Error mgoDriver::Count(const Context& ctx, DBObject row, const std::vector<DBM>& filters,
                             int64_t* count) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  *count = 0;
  if (filters.size() > 1) return base::New("only one filter is supported");
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  Bson filter;
  // Without a filter the BSON document stays empty, which matches every document in the
  // collection.
  if (!filters.empty()) {
    if (base::Error err = Encode(mongo::buildQuery(filters[0]), &filter)) return err;
  }
  return handleStoreError(ctx, s, mongo::CountDocuments(c, filter.get(), count));
}

base::Error mgoDriver::Query(const Context& ctx, DBObject row, model::AnyPtr result,
                             const DBM& query) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  if (result.IsNil()) return base::New("result must be a non-nil pointer");
  std::string name;
  if (base::Error err = getColName(row, query, &name)) return err;
  Collection c;
  if (base::Error err = c.Open(ctx, s, name)) return err;
  // The result's type picks the mode: a slice takes all matches, anything else a single document.
  const bool all = helper::IsSlice(result);
  Bson filter, opts;
  if (base::Error err = Encode(mongo::buildQuery(query), &filter)) return err;
  if (base::Error err = mongo::FindOptions(query, all, &opts)) return err;
  std::vector<OwnedBson> docs;
  if (base::Error err = mongo::Find(c, filter.get(), opts.get(), &docs)) {
    return handleStoreError(ctx, s, err);
  }
  bool found = false;
  base::Error err = mongo::DecodeResult(docs, result, all, &found);
  // No match is an error only for a single result; a slice that stays empty is a success.
  if (!all && !found) return utils::ErrNotFound;
  return handleStoreError(ctx, s, err);
}

base::Error mgoDriver::Drop(const Context& ctx, DBObject row) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  // The legacy driver runs {"drop": name} itself: a missing collection is
  // the server's error.
  return handleStoreError(ctx, s, mongo::DropCollection(c, false));
}

base::Error mgoDriver::Update(const Context& ctx, DBObject row, const std::vector<DBM>& queries) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  if (queries.size() > 1) return base::New("multiple queries for one row");
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  Bson filter, update;
  if (base::Error err = RowFilter(row, queries, &filter)) return err;
  if (base::Error err = mongo::SetRow(row, queries.empty(), &update)) return err;
  WriteResult r;
  // The false limits the update to the first match, where UpdateAll passes true.
  if (base::Error err = mongo::UpdateDocs(c, filter.get(), update.get(), false, &r)) {
    return handleStoreError(ctx, s, err);
  }
  // Matched documents count, not changed ones, so writing values a row already holds is a success.
  // BulkUpdate judges by changed documents instead.
  return r.matched == 0 ? utils::ErrNotFound : base::Error();
}

base::Error mgoDriver::BulkUpdate(const Context& ctx, const std::vector<DBObject>& rows,
                                  const std::vector<DBM>& queries) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  if (rows.empty()) return base::New("rows cannot be empty");
  // Queries pair with rows by position. With no queries at all, rows are found by _id.
  if (!queries.empty() && queries.size() != rows.size()) {
    return base::New("only one query per row is allowed");
  }
  Collection c;
  if (base::Error err = c.Open(ctx, s, rows[0].TableName())) return err;
  // Owns the BSON documents that filters and updates point to. Holding them through unique_ptr
  // keeps those addresses valid while the vector grows, and docs must outlive the bulk call below.
  std::vector<std::unique_ptr<Bson>> docs;
  std::vector<Bson*> filters, updates;
  for (size_t i = 0; i < rows.size(); ++i) {
    Bson* f = docs.emplace_back(std::make_unique<Bson>()).get();
    Bson* u = docs.emplace_back(std::make_unique<Bson>()).get();
    base::Error err =
        queries.empty() ? IdFilter(rows[i], f) : Encode(mongo::buildQuery(queries[i]), f);
    if (!err) err = mongo::SetRow(rows[i], queries.empty(), u);
    // Nothing has been sent yet, so a row that cannot be encoded stops the whole bulk before any
    // write.
    if (err) return err;
    filters.push_back(f);
    updates.push_back(u);
  }
  WriteResult r;
  base::Error err = mongo::BulkUpdateOne(c, filters, updates, &r);
  // The legacy client counts changed documents: a bulk that matched but
  // changed nothing found nothing to do.
  if (err || r.modified > 0) return handleStoreError(ctx, s, err);
  return utils::ErrNotFound;
}

base::Error mgoDriver::UpdateAll(const Context& ctx, DBObject row, const DBM& query,
                                 const DBM& update) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  Bson filter, doc;
  if (base::Error err = Encode(mongo::buildQuery(query), &filter)) return err;
  // The update document goes through buildQuery just like the filter, so it follows the same
  // translation rules.
  if (base::Error err = Encode(mongo::buildQuery(update), &doc)) return err;
  WriteResult r;
  base::Error err = mongo::UpdateDocs(c, filter.get(), doc.get(), true, &r);
  if (err || r.matched > 0) return handleStoreError(ctx, s, err);
  return utils::ErrNotFound;
}

base::Error mgoDriver::HasTable(const Context& ctx, const std::string& name, bool* out) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  *out = false;
  Collection c;
  if (base::Error err = c.OpenDatabase(ctx, s)) return err;
  std::vector<std::string> names;
  if (base::Error err = mongo::CollectionNames(c, nullptr, &names)) {
    return handleStoreError(ctx, s, err);
  }
  // Names are compared exactly, including case. The loop runs over the full list, and an earlier
  // match is kept by the "or".
  for (const std::string& n : names) *out = *out || n == name;
  return {};
}

base::Error mgoDriver::Ping(const Context& ctx) {
  // A context that has already ended is reported as it is, without touching the connection.
  if (base::Error err = ctx.Err()) return err;
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  // PingClient is given the dereferenced client, so a missing one must be caught first. This error
  // is returned directly and starts no reconnect.
  if (!s.client) return base::New("session closed");
  return handleStoreError(ctx, s, mongo::PingClient(ctx, *s.client));
}

base::Error mgoDriver::CreateIndex(const Context& ctx, DBObject row, const model::Index& index) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  if (index.Keys.empty()) return base::New("index keys cannot be empty");
  if (index.IsTTLIndex && index.Keys.size() > 1) {
    return base::New("TTL indexes are single-field indexes, compound indexes do not support TTL");
  }
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  Bson keys;
  std::vector<std::pair<std::string, Dynamic>> order;
  // The keys pass through their text form, which decides what is really indexed. {loc: "2dsphere"}
  // becomes "loc_2dsphere", an ascending key on a field of that name, whereas {"$2dsphere:loc": 1}
  // becomes a 2dsphere key on loc.
  for (const std::string& text : KeyTexts(index.Keys)) {
    std::string field;
    DBM entry = KeyDocumentEntry(text, &field);
    if (base::Error err = Encode(entry, &keys)) return err;
    // Keeps the fields in key order for the default name. The lookup cannot miss, because
    // KeyDocumentEntry stores its entry under the same field it reports.
    order.emplace_back(field, *entry.Get(field));
  }
  const std::string name = index.Name.empty() ? mongo::DefaultIndexName(order) : index.Name;
  const int32_t ttl = int32_t(index.TTL);
  // The TTL is passed by pointer, and null means no expiry; the local value has to live until the
  // call returns.
  return handleStoreError(
      ctx, s,
      mongo::CreateIndexes(c, keys.get(), name, nullptr, index.IsTTLIndex ? &ttl : nullptr));
}

base::Error mgoDriver::GetIndexes(const Context& ctx, DBObject row,
                                  std::vector<model::Index>* out) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  out->clear();
  bool exists = false;
  // Checked first so that a missing collection gives this fixed error. HasTable takes a snapshot
  // of its own and has already handled its error, so it is returned as it is.
  if (base::Error err = HasTable(ctx, row.TableName(), &exists)) return err;
  if (!exists) return base::New("collection not found");
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  std::vector<OwnedBson> specs;
  if (base::Error err = mongo::ListIndexes(c, &specs)) return handleStoreError(ctx, s, err);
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
      // Copying one key field at a time into its own document keeps a compound index in the
      // server's order, however a DBM orders its entries.
      while (bson_iter_next(&key)) {
        Bson one;
        bson_append_iter(one.get(), bson_iter_key(&key), -1, &key);
        DBM entry;
        if (base::Error err = mongo::DecodeDBM(one.get(), &entry)) return err;
        for (const auto& [field, value] : entry) {
          // A stored {loc: "2dsphere"} becomes "$2dsphere:loc" and is reported as
          // {"$2dsphere:loc": 1}, a form that CreateIndex turns back into the same key.
          index.Keys.push_back(ParseKeyText(StoredKeyText(field, value)));
        }
      }
    }
    // Any numeric BSON type is accepted. An expiry of 0 is not reported as a TTL index.
    if (bson_iter_init_find(&it, spec.get(), "expireAfterSeconds") && BSON_ITER_HOLDS_NUMBER(&it) &&
        bson_iter_as_int64(&it) > 0) {
      index.IsTTLIndex = true;
      index.TTL = bson_iter_as_int64(&it);
    }
    out->push_back(std::move(index));
  }
  return {};
}

base::Error mgoDriver::Migrate(const Context& ctx, const std::vector<DBObject>& rows,
                               const std::vector<DBM>& options) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  if (!options.empty() && options.size() != rows.size()) {
    return base::New("only one options per row is allowed");
  }
  // Collections are created in row order and the first error ends the loop, so those created
  // earlier remain. With no rows and no options this succeeds without doing anything.
  for (size_t i = 0; i < rows.size(); ++i) {
    Collection c;
    if (base::Error err = c.OpenDatabase(ctx, s)) return err;
    Bson opts;
    if (!options.empty()) buildOpt(options[i], opts.get());
    if (base::Error err = mongo::CreateCollection(c, rows[i].TableName(), opts.get())) {
      return handleStoreError(ctx, s, err);
    }
  }
  return {};
}

base::Error mgoDriver::DropDatabase(const Context& ctx) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  Collection c;
  if (base::Error err = c.OpenDatabase(ctx, s)) return err;
  return handleStoreError(ctx, s, mongo::DropDatabase(c));
}

base::Error mgoDriver::DBTableStats(const Context& ctx, DBObject row, DBM* out) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  *out = DBM();
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  bson_t* cmd = BCON_NEW("collStats", BCON_UTF8(c.name().c_str()));
  Bson reply;
  base::Error err = mongo::RunCommand(c, "", cmd, &reply);
  // BCON_NEW hands ownership to the caller, so the command is freed here, before the error is
  // looked at, and neither outcome leaks it.
  bson_destroy(cmd);
  if (!err) err = mongo::DecodeDBM(reply.get(), out);
  // Decoding may fail part way, so the output is cleared again to leave no half-filled statistics.
  if (err) *out = DBM();
  return handleStoreError(ctx, s, err);
}

base::Error mgoDriver::Aggregate(const Context& ctx, DBObject row, const std::vector<DBM>& pipeline,
                                 std::vector<DBM>* out) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  out->clear();
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  return handleStoreError(ctx, s, mongo::AggregateDocs(c, pipeline, true, out));
}

base::Error mgoDriver::CleanIndexes(const Context& ctx, DBObject row) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  std::vector<OwnedBson> specs;
  if (base::Error err = mongo::ListIndexes(c, &specs)) return handleStoreError(ctx, s, err);
  // The list was read completely before the first drop. Indexes go one by one, and a failure
  // leaves the remaining ones in place.
  for (const OwnedBson& spec : specs) {
    bson_iter_t it;
    if (!bson_iter_init_find(&it, spec.get(), "name") || !BSON_ITER_HOLDS_UTF8(&it)) continue;
    const std::string name = bson_iter_utf8(&it, nullptr);
    // This is the server's own index on _id, which it refuses to drop.
    if (name == "_id_") continue;
    if (base::Error err = mongo::DropIndex(c, name)) return handleStoreError(ctx, s, err);
  }
  return {};
}

base::Error mgoDriver::Upsert(const Context& ctx, DBObject row, const DBM& query,
                              const DBM& update) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  Collection c;
  if (base::Error err = c.Open(ctx, s, row.TableName())) return err;
  return handleStoreError(ctx, s, mongo::UpsertOne(c, query, update, row));
}

base::Error mgoDriver::GetDatabaseInfo(const Context& ctx, utils::Info* out) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  *out = utils::Info();
  Collection c;
  if (base::Error err = c.OpenDatabase(ctx, s)) return err;
  base::Error err = mongo::BuildInfoVersion(c, &out->Version);
  // The type comes from lifeCycle_ and not from the reply, so it is filled in even when the
  // version query fails.
  out->Type = lifeCycle_->DBType();
  return handleStoreError(ctx, s, err);
}

base::Error mgoDriver::GetTables(const Context& ctx, std::vector<std::string>* out) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  out->clear();
  Collection c;
  if (base::Error err = c.OpenDatabase(ctx, s)) return err;
  // The error is only translated here; a lost connection starts no reconnect from this call.
  return LegacyError(mongo::CollectionNames(c, nullptr, out));
}

base::Error mgoDriver::DropTable(const Context& ctx, const std::string& name, int64_t* deleted) {
  const mongo::lifeCycle::Snapshot s = lifeCycle_->Current();
  *deleted = 0;
  Collection c;
  if (base::Error err = c.Open(ctx, s, name)) return err;
  Bson all;
  WriteResult r;
  // The documents are deleted first to learn how many there were. The empty filter matches all of
  // them, and an error here leaves *deleted at 0.
  if (base::Error err = mongo::DeleteMany(c, all.get(), &r)) return LegacyError(err);
  *deleted = r.deleted;
  // If this drop fails, the documents are already gone and *deleted still holds their count.
  return LegacyError(mongo::DropCollection(c, false));
}

}  // namespace norq::persistent::internal::driver::mgo
