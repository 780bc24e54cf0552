/*
 * Carries out the driver's reads, writes and administrative commands on an open Collection. Each
 * function builds its BSON first, then makes the library call inside Collection::Request, which
 * may run the call again when no server was found, so the lambdas must be repeatable. Failures
 * come back through FromMongoc, with the server's reply where the call gives one. Reads go through
 * Drain, which collects owned copies of the documents before any are decoded, and ordered bulk
 * writes share OrderedBulk and Execute.
 */
#include "persistent/internal/driver/mongo/commands.h"

#include "encoding/bson/primitive.h"
#include "persistent/internal/driver/mongo/errors.h"
#include "persistent/internal/driver/mongo/query.h"
#include "persistent/internal/driver/mongo/round_trip.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"

namespace norq::persistent::internal::driver::mongo {
namespace {

using model::DBM;
using reflect::Dynamic;

// The server's code for a collection that does not exist.
constexpr uint32_t kNamespaceNotFound = 26;

// Servers may send a count as a 32-bit, 64-bit or floating-point number, so each is accepted. A
// key that is missing or not a number counts as 0.
int64_t ReplyInt(const bson_t* reply, const char* key) {
  bson_iter_t it;
  if (bson_iter_init_find(&it, reply, key) && BSON_ITER_HOLDS_NUMBER(&it)) {
    return bson_iter_as_int64(&it);
  }
  return 0;
}

// Reads every document of the cursor that open makes, then reports its
// error; the cursor is destroyed on every way out. The first batch is the
// request that needs a server (a cursor that found none is made again); the
// later ones come from the same server.
template <class Open>
base::Error Drain(Collection& c, Open&& open, std::vector<OwnedBson>* docs) {
  mongoc_cursor_t* cursor = nullptr;
  const bson_t* doc = nullptr;
  bson_error_t error;
  bool more = false;
  c.Request(&error, [&] {
    // On a repeated attempt the cursor of the failed one is still here and would leak.
    if (cursor != nullptr) mongoc_cursor_destroy(cursor);
    cursor = open();
    more = mongoc_cursor_next(cursor, &doc);
    // An empty result is a success too: next gives false but the cursor holds no error, so the
    // request is not repeated.
    return more || !mongoc_cursor_error(cursor, &error);
  });
  while (more) {
    // The document belongs to the cursor and is valid only until the next call to it, hence the
    // copy.
    docs->emplace_back(bson_copy(doc));
    // Later batches run under the same deadline but outside Request: making the cursor again at
    // this point would read the first documents twice.
    RoundTrip trip(c.ctx());
    more = mongoc_cursor_next(cursor, &doc);
  }
  const bson_t* reply = nullptr;
  base::Error err;
  // The loop ends both at the last document and on a failure, and only this check tells them
  // apart. The reply belongs to the cursor, so it must be converted before the cursor is
  // destroyed. Documents read before a failure stay in docs.
  if (mongoc_cursor_error_document(cursor, &error, &reply)) err = FromMongoc(error, reply);
  mongoc_cursor_destroy(cursor);
  return err;
}

// An "_id" read back as the document store's identifier becomes ours.
void ModelObjectID(DBM* doc) {
  auto it = doc->find("_id");
  if (it == doc->end()) return;
  // An "_id" of another type, such as a string, is left as it is.
  if (auto* oid = it->second.As<encoding::bson::ObjectID>()) {
    it->second = Dynamic::Of(
        model::ObjectID(std::string(reinterpret_cast<const char*>(oid->data()), oid->size())));
  }
}

// Ordered means that the server works through the operations in turn and stops at the first that
// fails. The caller must destroy the bulk that is returned.
mongoc_bulk_operation_t* OrderedBulk(Collection& c) {
  bson_t* opts = BCON_NEW("ordered", BCON_BOOL(true));
  mongoc_bulk_operation_t* bulk = mongoc_collection_create_bulk_operation_with_opts(c.get(), opts);
  bson_destroy(opts);
  return bulk;
}

// The library lets a bulk run again; one that found no server wrote nothing.
base::Error Execute(Collection& c, mongoc_bulk_operation_t* bulk, WriteResult* out) {
  Bson reply;
  bson_error_t error;
  const bool ok =
      c.Request(&error, [&] { return mongoc_bulk_operation_execute(bulk, reply.get(), &error); });
  // Filled on failure as well, because an ordered bulk may have applied its first operations
  // before one failed. InsertRows passes null, having no use for the counts.
  if (out != nullptr) {
    out->matched = ReplyInt(reply.get(), "nMatched");
    out->modified = ReplyInt(reply.get(), "nModified");
  }
  return ok ? base::Error() : FromMongoc(error, reply.get());
}

}  // namespace

base::Error InsertRows(Collection& c, const std::vector<model::DBObject>& rows) {
  mongoc_bulk_operation_t* bulk = OrderedBulk(c);
  base::Error err;
  for (const model::DBObject& row : rows) {
    // The id is set before the row is encoded, so that the row and its stored document carry the
    // same one.
    if (row.GetObjectID().empty()) row.SetObjectID(model::NewObjectID());
    Bson doc;
    // Leaves the loop rather than the function, so that the bulk is still destroyed. Nothing is
    // sent before Execute: if the third of five rows cannot be encoded, none is written.
    if ((err = AppendValue(doc.get(), row.Type(), row.Value()))) break;
    bson_error_t error;
    if (!mongoc_bulk_operation_insert_with_opts(bulk, doc.get(), nullptr, &error)) {
      err = FromMongoc(error, nullptr);
      break;
    }
  }
  // With no rows the bulk is empty, and libmongoc refuses to execute an empty bulk, so callers get
  // an error.
  if (!err) err = Execute(c, bulk, nullptr);
  mongoc_bulk_operation_destroy(bulk);
  return err;
}

base::Error DeleteMany(Collection& c, const bson_t* filter, WriteResult* out) {
  Bson reply;
  bson_error_t error;
  const bool ok = c.Request(&error, [&] {
    return mongoc_collection_delete_many(c.get(), filter, nullptr, reply.get(), &error);
  });
  // On failure *out keeps its old value; out must not be null.
  if (!ok) return FromMongoc(error, reply.get());
  out->deleted = ReplyInt(reply.get(), "deletedCount");
  return {};
}

base::Error UpdateDocs(Collection& c, const bson_t* filter, const bson_t* update, bool many,
                       WriteResult* out) {
  Bson reply;
  bson_error_t error;
  const bool ok = c.Request(&error, [&] {
    return many ? mongoc_collection_update_many(c.get(), filter, update, nullptr, reply.get(),
                                                &error)
                : mongoc_collection_update_one(c.get(), filter, update, nullptr, reply.get(),
                                               &error);
  });
  if (!ok) return FromMongoc(error, reply.get());
  // The two can differ: if three documents match and one already holds the new values, matched is
  // 3 and modified is 2.
  out->matched = ReplyInt(reply.get(), "matchedCount");
  out->modified = ReplyInt(reply.get(), "modifiedCount");
  return {};
}

// filters[i] goes with updates[i], so updates must be at least as long as filters. Each pair
// changes one document at most, and a pair that the library refuses stops the whole bulk before it
// is sent.
base::Error BulkUpdateOne(Collection& c, const std::vector<Bson*>& filters,
                          const std::vector<Bson*>& updates, WriteResult* out) {
  mongoc_bulk_operation_t* bulk = OrderedBulk(c);
  base::Error err;
  for (size_t i = 0; i < filters.size() && !err; ++i) {
    bson_error_t error;
    if (!mongoc_bulk_operation_update_one_with_opts(bulk, filters[i]->get(), updates[i]->get(),
                                                    nullptr, &error)) {
      err = FromMongoc(error, nullptr);
    }
  }
  if (!err) err = Execute(c, bulk, out);
  mongoc_bulk_operation_destroy(bulk);
  return err;
}

base::Error CountDocuments(Collection& c, const bson_t* filter, int64_t* out) {
  bson_error_t error;
  Bson reply;
  int64_t n;
  c.Request(&error, [&] {
    n = mongoc_collection_count_documents(c.get(), filter, nullptr, nullptr, reply.get(), &error);
    // The library reports failure as -1, so a count of 0 is a success.
    return n >= 0;
  });
  *out = n < 0 ? 0 : n;
  return n < 0 ? FromMongoc(error, reply.get()) : base::Error();
}

// Translates the query's "_sort", "_offset" and "_limit" keys into find options. With all set, an
// offset of 20 and a limit of 10 give skip 20 and limit 10; without it the limit is 1 and "_limit"
// is not read.
base::Error FindOptions(const DBM& query, bool all, Bson* opts) {
  if (const Dynamic* s = query.Get("_sort")) {
    if (auto* text = s->As<std::string>(); text && !text->empty()) {
      DBM sort = buildLimitQuery(*text);
      if (base::Error err = AppendSubDocument(opts->get(), "sort", reflect::TypeOf<DBM>(), &sort)) {
        return err;
      }
    }
  }
  long long n = 0;
  // Zero and negative numbers add no option, so they mean no skip and, below, no limit.
  if (PlainInt(query, "_offset", &n) && n > 0) BSON_APPEND_INT64(opts->get(), "skip", n);
  if (!all) {
    BSON_APPEND_INT64(opts->get(), "limit", 1);
  } else if (PlainInt(query, "_limit", &n) && n > 0) {
    BSON_APPEND_INT64(opts->get(), "limit", n);
  }
  return {};
}

base::Error Find(Collection& c, const bson_t* filter, const bson_t* opts,
                 std::vector<OwnedBson>* out) {
  return Drain(
      c, [&] { return mongoc_collection_find_with_opts(c.get(), filter, opts, nullptr); }, out);
}

base::Error DecodeResult(const std::vector<OwnedBson>& docs, model::AnyPtr result, bool all,
                         bool* found) {
  const reflect::TypeInfo& t = *result.Elem();
  *found = !docs.empty();
  // No document is not an error here: result stays as it was and only *found tells the caller.
  if (!all) return docs.empty() ? base::Error() : Decode(docs[0].get(), t, result.Value());
  // Emptied before it is resized, so that old elements do not show through where a document lacks
  // a field. With all set, result must point to a sequence, since its elements are reached by
  // index.
  t.MakeEmpty(result.Value());
  t.Resize(result.Value(), docs.size());
  for (size_t i = 0; i < docs.size(); ++i) {
    if (base::Error err = Decode(docs[i].get(), t.Elem(), t.Index(result.Value(), i))) return err;
  }
  return {};
}

base::Error CollectionNames(Collection& c, const bson_t* filter, std::vector<std::string>* out) {
  out->clear();
  Bson opts;
  // A null filter lists every collection of the database.
  if (filter != nullptr) BSON_APPEND_DOCUMENT(opts.get(), "filter", filter);
  bson_error_t error;
  char** names;
  c.Request(&error, [&] {
    names = mongoc_database_get_collection_names_with_opts(c.db(), opts.get(), &error);
    return names != nullptr;
  });
  if (names == nullptr) return FromMongoc(error, nullptr);
  // The array ends with a null pointer. The names are copied out because bson_strfreev frees both
  // the strings and the array.
  for (char** n = names; *n != nullptr; ++n) out->emplace_back(*n);
  bson_strfreev(names);
  return {};
}

base::Error RunCommand(Collection& c, const std::string& db, const bson_t* cmd, Bson* reply) {
  bson_error_t error;
  const bool ok = c.Request(&error, [&] {
    // An empty db means the database of the handle; any other name is reached through the client
    // itself.
    return db.empty() ? mongoc_database_command_simple(c.db(), cmd, nullptr, reply->get(), &error)
                      : mongoc_client_command_simple(c.client(), db.c_str(), cmd, nullptr,
                                                     reply->get(), &error);
  });
  return ok ? base::Error() : FromMongoc(error, reply->get());
}

base::Error ListIndexes(Collection& c, std::vector<OwnedBson>* out) {
  return Drain(
      c, [&] { return mongoc_collection_find_indexes_with_opts(c.get(), nullptr); }, out);
}

// Builds a createIndexes command with a single index. The last two settings are pointers so that a
// null leaves the field out, while false or 0 is still sent: an expiry of 0 seconds differs from
// no expiry.
base::Error CreateIndexes(Collection& c, const bson_t* key, const std::string& name,
                          const bool* background, const int32_t* expire_after_seconds) {
  Bson cmd;
  BSON_APPEND_UTF8(cmd.get(), "createIndexes", c.name().c_str());
  bson_t indexes, spec;
  BSON_APPEND_ARRAY_BEGIN(cmd.get(), "indexes", &indexes);
  // BSON arrays are documents keyed by position, so the only element is named "0".
  BSON_APPEND_DOCUMENT_BEGIN(&indexes, "0", &spec);
  BSON_APPEND_DOCUMENT(&spec, "key", key);
  BSON_APPEND_UTF8(&spec, "name", name.c_str());
  if (background != nullptr) BSON_APPEND_BOOL(&spec, "background", *background);
  if (expire_after_seconds != nullptr) {
    BSON_APPEND_INT32(&spec, "expireAfterSeconds", *expire_after_seconds);
  }
  // Closed from the inside out; cmd is not complete until both ends are written.
  bson_append_document_end(&indexes, &spec);
  bson_append_array_end(cmd.get(), &indexes);
  Bson reply;
  bson_error_t error;
  const bool ok = c.Request(&error, [&] {
    return mongoc_database_write_command_with_opts(c.db(), cmd.get(), nullptr, reply.get(), &error);
  });
  return ok ? base::Error() : FromMongoc(error, reply.get());
}

base::Error DropIndex(Collection& c, const std::string& name) {
  bson_error_t error;
  const bool ok = c.Request(&error, [&] {
    return mongoc_collection_drop_index_with_opts(c.get(), name.c_str(), nullptr, &error);
  });
  return ok ? base::Error() : FromMongoc(error, nullptr);
}

base::Error CreateCollection(Collection& c, const std::string& name, const bson_t* opts) {
  // The name is separate from the one c was opened with, and c may be a database-level handle, so
  // it has not been checked yet.
  if (base::Error err = ValidateCollectionName(name)) return err;
  bson_error_t error;
  mongoc_collection_t* created;
  c.Request(&error, [&] {
    created = mongoc_database_create_collection(c.db(), name.c_str(), opts, &error);
    return created != nullptr;
  });
  if (created == nullptr) return FromMongoc(error, nullptr);
  // Frees only the local handle; the collection on the server stays.
  mongoc_collection_destroy(created);
  return {};
}

base::Error DropCollection(Collection& c, bool missing_ok) {
  bson_error_t error;
  const bool ok =
      c.Request(&error, [&] { return mongoc_collection_drop_with_opts(c.get(), nullptr, &error); });
  // With missing_ok, dropping a collection that does not exist counts as done. Other errors are
  // still reported.
  if (ok || (missing_ok && error.code == kNamespaceNotFound)) return {};
  return FromMongoc(error, nullptr);
}

base::Error DropDatabase(Collection& c) {
  bson_error_t error;
  const bool ok =
      c.Request(&error, [&] { return mongoc_database_drop_with_opts(c.db(), nullptr, &error); });
  return ok ? base::Error() : FromMongoc(error, nullptr);
}

base::Error AggregateDocs(Collection& c, const std::vector<DBM>& pipeline, bool allow_disk_use,
                          std::vector<DBM>* out) {
  out->clear();
  Bson stages;
  bson_t array;
  // The library accepts the stages as an array under the key "pipeline".
  BSON_APPEND_ARRAY_BEGIN(stages.get(), "pipeline", &array);
  base::Error err;
  for (size_t i = 0; i < pipeline.size() && !err; ++i) {
    // Array elements need their position as key: "0", "1", "2" and so on.
    err = AppendSubDocument(&array, std::to_string(i), reflect::TypeOf<DBM>(), &pipeline[i]);
  }
  // Ended even when a stage failed to encode, since stages may not be destroyed or used with the
  // array open; the error is returned just after.
  bson_append_array_end(stages.get(), &array);
  if (err) return err;
  Bson opts;
  if (allow_disk_use) BSON_APPEND_BOOL(opts.get(), "allowDiskUse", true);
  std::vector<OwnedBson> docs;
  if ((err = Drain(
           c,
           [&] {
             return mongoc_collection_aggregate(c.get(), MONGOC_QUERY_NONE, stages.get(),
                                                opts.get(), nullptr);
           },
           &docs))) {
    return err;
  }
  for (const OwnedBson& d : docs) {
    DBM doc;
    // All documents have been read by now. If one cannot be decoded, out keeps those before it.
    if ((err = DecodeDBM(d.get(), &doc))) return err;
    ModelObjectID(&doc);
    out->push_back(std::move(doc));
  }
  return {};
}

// Updates the document that query matches, or inserts one, and decodes the result into row, so the
// caller sees the stored state, including an "_id" the server made.
base::Error UpsertOne(Collection& c, const DBM& query, const DBM& update,
                      const model::DBObject& row) {
  Bson filter, doc;
  if (base::Error err = AppendDBM(filter.get(), query)) return err;
  if (base::Error err = AppendDBM(doc.get(), update)) return err;
  mongoc_find_and_modify_opts_t* opts = mongoc_find_and_modify_opts_new();
  mongoc_find_and_modify_opts_set_update(opts, doc.get());
  mongoc_find_and_modify_opts_set_flags(
      opts, mongoc_find_and_modify_flags_t(MONGOC_FIND_AND_MODIFY_UPSERT |
                                           MONGOC_FIND_AND_MODIFY_RETURN_NEW));
  Bson reply;
  bson_error_t error;
  const bool ok = c.Request(&error, [&] {
    return mongoc_collection_find_and_modify_with_opts(c.get(), filter.get(), opts, reply.get(),
                                                       &error);
  });
  mongoc_find_and_modify_opts_destroy(opts);
  if (!ok) return FromMongoc(error, reply.get());
  bson_iter_t it;
  if (!bson_iter_init_find(&it, reply.get(), "value") || !BSON_ITER_HOLDS_DOCUMENT(&it)) {
    return base::New("upsert returned no document");
  }
  uint32_t len = 0;
  const uint8_t* data = nullptr;
  bson_iter_document(&it, &len, &data);
  bson_t value;
  // value only points at bytes inside reply, so reply must live until Decode is done.
  if (!bson_init_static(&value, data, len)) return base::New("invalid document in reply");
  return Decode(&value, row.Type(), row.Value());
}

base::Error BuildInfoVersion(Collection& c, std::string* version) {
  version->clear();
  bson_t* cmd = BCON_NEW("buildInfo", BCON_INT32(1));
  Bson reply;
  // Asks the "admin" database, whichever one the handle is for.
  base::Error err = RunCommand(c, "admin", cmd, &reply);
  bson_destroy(cmd);
  if (err) return err;
  bson_iter_t it;
  // A reply without a text "version" is no error; *version then stays empty.
  if (bson_iter_init_find(&it, reply.get(), "version") && BSON_ITER_HOLDS_UTF8(&it)) {
    *version = bson_iter_utf8(&it, nullptr);
  }
  return {};
}

}  // namespace norq::persistent::internal::driver::mongo
