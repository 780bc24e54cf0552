/*
 * Writes raw analytics batches into one MongoDB collection and offers the connect, decode, insert
 * and uptime steps as free functions. Init decodes the settings, overlays environment variables
 * and hands over to Prepare, which fills in size defaults, connects, caps the collection and
 * requests its indexes. WriteData then drops MCP records, lets AccumulateSet copy and chunk the
 * rest, and passes the chunks to insertChunksInParallel. The store comes from Prepare, so a write
 * needs a completed Init. A connection failure is returned, while cap and index failures are only
 * logged.
 */
#include "analytics/ulvos/mongodb/mongo_ulvo.h"

#include <system_error>

#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_env.h"
#include "analytics/uptime.h"
#include "base/ascii.h"
#include "base/gofmt.h"
#include "base/task_group.h"
#include "encoding/json/base64.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/msgpack/decode.h"
#include "runtime/blocking_region.h"

namespace norq::analytics::ulvos::mongodb {
namespace {

using persistent::model::DBM;
using persistent::model::Index;
using reflect::Dynamic;

constexpr const char kLargeDocumentMessage[] =
    "Document too large, not writing raw request and raw response!";

// Chunks of one batch inserted at once, at most: they share the driver's
// connection pool with every other batch, and each chunk may carry up to
// the byte budget, so a batch of many chunks must not make as many
// threads.
constexpr int kMaxParallelInserts = 4;

}  // namespace

DBM indexKey(const char* field, reflect::GoInt direction) {
  return DBM{{field, Dynamic::Of(direction)}};
}

base::Error insertChunksInParallel(std::shared_ptr<persistent::PersistentStorage> store,
                                   const ::norq::logger::Entry& log, const std::string& collection,
                                   std::vector<ChunkRows> chunks, bool warnOnClosed) {
  runtime::BlockingRegion region;
  base::TaskGroup group;
  group.SetLimit(kMaxParallelInserts);
  base::Error notStarted;
  for (ChunkRows& chunk : chunks) {
    try {
      // The task borrows store, log, collection and its chunk by reference. They stay valid
      // because this function owns the chunks, does not resize the vector and waits for the group
      // before it returns.
      group.Go([&store, &log, &collection, warnOnClosed, &chunk]() -> base::Error {
        const auto fields = log.WithField("collection", collection)
                                .WithField("number of records", reflect::GoInt(chunk.rows.size()));
        fields.Debug("Attempt to purge records");
        // The insert gets a fresh context, so a caller's deadline or cancellation does not cut it
        // off.
        if (base::Error err = store->Insert(base::Context(), chunk.rows)) {
          fields.Error("Problem inserting to mongo collection: " + err.Message());
          const std::string lower = base::ToLowerASCII(err.Message());
          if (warnOnClosed && lower.find("closed explicitly") != std::string::npos) {
            log.Warn("--> Detected connection failure!");
          }
          return err;
        }
        fields.Info("Completed purging the records");
        return {};
      });
    } catch (const std::system_error& e) {
      // The chunks not started are not written; those started still are.
      notStarted = base::Errorf("could not start a task to insert into %s: %s", collection,
                                std::string(e.what()));
      log.Error(notStarted.Message());
      break;
    }
  }
  // An insert failure takes precedence over the failure to start a task; when both happen, the
  // latter is found only in the log.
  base::Error err = group.Wait();
  return err ? err : notStarted;
}

base::Error decodeMongoConf(const Dynamic& conf, MongoConf* out) {
  if (const MongoConf* c = conf.As<MongoConf>()) {
    *out = *c;
    return {};
  }
  if (conf.As<Dynamic::Object>() == nullptr) {
    return base::Errorf("'' expected a map, got '%s'",
                        conf.IsNil() ? std::string("invalid") : conf.Type()->String());
  }
  // The settings keys are the records' JSON names, and the base settings
  // are embedded, so a map with the base keys at its top level fills them.
  std::string text;
  if (base::Error err = encoding::json::AppendValue(&text, *conf.Type(), conf.Value())) return err;
  return encoding::json::Unmarshal(text, out);
}

base::Error connectMongo(BaseMongoConf& conf, int64_t timeout, const ::norq::logger::Entry& log,
                         const char* failurePrefix,
                         std::shared_ptr<persistent::PersistentStorage>* out) {
  if (conf.MongoDriverType.empty()) conf.MongoDriverType = persistent::kMongoGo;
  persistent::ClientOpts opts;
  opts.ConnectionString = conf.MongoURL;
  opts.UseSSL = conf.MongoUseSSL;
  opts.SSLInsecureSkipVerify = conf.MongoSSLInsecureSkipVerify;
  opts.SSLAllowInvalidHostnames = conf.MongoSSLAllowInvalidHostnames;
  opts.SSLCAFile = conf.MongoSSLCAFile;
  opts.SSLPEMKeyfile = conf.MongoSSLPEMKeyfile;
  opts.SessionConsistency = conf.MongoSessionConsistency;
  opts.ConnectionTimeout = timeout;
  opts.Type = conf.MongoDriverType;
  opts.DirectConnection = conf.MongoDirectConnection;
  if (base::Error err = persistent::NewPersistentStorage(opts, out)) {
    log.Fatal(std::string(failurePrefix) + err.Message());
    return err;
  }
  return {};
}

void MongoUlvo::SetDecodingRequest(bool decode) {
  WarnDecodingUnsupported(*this, decode, "request", "Mongo ulvo");
}

void MongoUlvo::SetDecodingResponse(bool decode) {
  WarnDecodingUnsupported(*this, decode, "response", "Mongo ulvo");
}

base::Error MongoUlvo::Init(const Dynamic& conf) {
  // Starting from an empty record keeps values of an earlier Init from showing through where the
  // new settings name none.
  dbConf = MongoConf();
  log_ = analytics::logger::Log().WithField("prefix", "mongo-ulvo");
  if (base::Error err = decodeMongoConf(conf, &dbConf)) {
    log_.Fatal("Failed to decode configuration: " + err.Message());
    return err;
  }
  // Logged before the environment is applied, so the address and collection shown can differ from
  // the ones used later.
  log_.WithField("url", dbConf.Base.GetBlurredURL())
      .WithField("collection_name", dbConf.CollectionName)
      .Info("Init");

  // IsUptime has to be set before Init. A raw writer applies both kinds of environment variables
  // on top of its decoded settings. An uptime writer reads the legacy ones only when no URL was
  // given, and then writes to the uptime table whatever collection was configured; with a URL,
  // this step leaves its settings as decoded.
  if (!IsUptime) {
    processUlvoEnvVars(*this, log_, &dbConf, kMongoUlvoDefaultEnv);
    const std::string replacement =
        dbConf.Base.EnvPrefix.empty() ? kMongoUlvoDefaultEnv : dbConf.Base.EnvPrefix;
    processLegacyUlvoEnvVars(*this, log_, &dbConf, kMongoUlvoPrefix, replacement);
  } else if (dbConf.Base.MongoURL.empty()) {
    log_.Debug("Trying to set uptime ulvo with ZQV_MONGO env vars");
    processLegacyUlvoEnvVars(*this, log_, &dbConf, kMongoUlvoPrefix, "VORL_ZQV_UPTIMEULVOCONFIG");
    dbConf.CollectionName = analytics::kUptimeTable;
  }

  return Prepare(std::move(dbConf), log_, timeout_, GetName());
}

base::Error MongoUlvo::Prepare(MongoConf conf, const ::norq::logger::Entry& log, int64_t timeout,
                               const std::string& name) {
  dbConf = std::move(conf);
  log_ = log;
  timeout_ = timeout;
  if (dbConf.MaxInsertBatchSizeBytes == 0) {
    log_.Info("-- No max batch size set, defaulting to 10MB");
    dbConf.MaxInsertBatchSizeBytes = kDefaultMaxBytes;
  }
  if (dbConf.MaxDocumentSizeBytes == 0) {
    log_.Info("-- No max document size set, defaulting to 10MB");
    dbConf.MaxDocumentSizeBytes = kDefaultMaxBytes;
  }

  if (base::Error err = connectMongo(dbConf.Base, timeout_, log_, "Failed to connect: ", &store)) {
    return err;
  }
  // Connecting comes first because capping and indexing go through store. Capping precedes the
  // indexes because MongoDB creates a missing collection when an index is made on it, and
  // capCollection leaves an existing collection alone.
  capCollection();
  // An index failure does not fail Init; the writer can still store records without the indexes.
  if (base::Error err = ensureIndexes(dbConf.CollectionName)) log_.Error(err.Message());

  log_.Debug("MongoDB DB CS: " + dbConf.Base.GetBlurredURL());
  log_.Debug("MongoDB Col: " + dbConf.CollectionName);
  log_.Info(name + " Initialized");
  return {};
}

// Returns true only when it created the collection itself. The cap is given as a creation option,
// so an existing collection, or a failed check for one, ends the attempt without touching any
// data.
bool MongoUlvo::capCollection() {
  if (!dbConf.CollectionCapEnable) return false;
  const std::string& collection = dbConf.CollectionName;
  bool exists = false;
  if (base::Error err = store->HasTable(base::Context(), collection, &exists)) {
    log_.Errorf("Unable to determine if collection (%s) exists. Not capping collection: %s",
                collection, err.Message());
    return false;
  }
  if (exists) {
    log_.Warnf("Collection (%s) already exists. Capping could result in data loss. Ignoring",
               collection);
    return false;
  }
  int64_t size = dbConf.CollectionCapMaxSizeBytes;
  if (size == 0) {
    size = kDefaultCapBytes;
    log_.Infof("-- No max collection size set for %s, defaulting to %d", collection, size);
  }
  dbObject row{collection};
  DBM options{{"capped", Dynamic::Of(true)}, {"maxBytes", Dynamic::Of(reflect::GoInt(size))}};
  if (base::Error err = store->Migrate(base::Context(), {&row}, {options})) {
    log_.Errorf("Unable to create capped collection for (%s). %s", collection, err.Message());
    return false;
  }
  log_.Infof("Capped collection (%s) created. %d bytes", collection, size);
  return true;
}

base::Error MongoUlvo::ensureIndexes(const std::string& collectionName) {
  if (dbConf.Base.OmitIndexCreation) {
    log_.Debug("omit_index_creation set to true, omitting index creation..");
    return {};
  }
  const bool standard = dbConf.Base.MongoDBType == StandardMongo;
  if (standard) {
    bool exists = false;
    // An existence check that fails counts as "not there", so index creation is still tried. Other
    // deployment types skip the check and request the indexes each time the writer is prepared.
    if (!store->HasTable(base::Context(), collectionName, &exists) && exists) {
      log_.Info("Collection " + collectionName + " exists, omitting index creation..");
      return {};
    }
  }
  dbObject row{collectionName};
  std::vector<Index> indexes(3);
  indexes[0].Keys = {indexKey("orgid", 1)};
  indexes[1].Keys = {indexKey("apiid", 1)};
  indexes[2].Name = "logBrowserIndex";
  indexes[2].Keys = {indexKey("timestamp", -1), indexKey("orgid", 1), indexKey("apiid", 1),
                     indexKey("apikey", 1), indexKey("responsecode", 1)};
  for (Index& index : indexes) {
    index.Background = standard;
    if (base::Error err = store->CreateIndex(base::Context(), &row, index)) return err;
  }
  return {};
}

// Walks the batch once, keeping a running size for the open chunk. With a budget of 10000 and
// three records counting 4000 each, the third makes 12000, so the first two are closed as a chunk
// and the count restarts at 4000. A total equal to the budget still fits. Record order is kept,
// and no returned chunk is empty.
std::vector<MongoUlvo::Chunk> MongoUlvo::AccumulateSet(const Batch& data,
                                                       bool isForGraphRecords) const {
  std::vector<Chunk> chunks;
  Chunk pending;
  int64_t total = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    const AnalyticsRecord* record = data[i].As<AnalyticsRecord>();
    if (record == nullptr) {
      log_.Error("Couldn't convert item to analytics.AnalyticsRecord");
      continue;
    }
    if (record->ResponseCode == -1) continue;
    if (isForGraphRecords && !record->GraphQLStats.IsGraphQL) continue;
    // The collection name and the replaced raw data are written to this copy, so the caller's
    // record stays as it was.
    auto copy = std::make_shared<AnalyticsRecord>(*record);
    copy->CollectionName = dbConf.CollectionName;
    // An estimate, not the encoded size: just the raw request and response plus a flat 1024 bytes.
    const int64_t size = int64_t(copy->RawRequest.size() + copy->RawResponse.size()) + 1024;
    // size keeps its original value after the raw data is cleared, so a record with 5500 raw bytes
    // still adds 6524 to the chunk. The notice goes into RawResponse as Base64. The document limit
    // is not applied when graph records are collected.
    if (!isForGraphRecords && size > dbConf.MaxDocumentSizeBytes) {
      log_.Warn(kLargeDocumentMessage);
      copy->RawRequest.clear();
      copy->RawResponse.clear();
      encoding::json::AppendBase64(copy->RawResponse, kLargeDocumentMessage);
    }
    total += size;
    if (total > dbConf.MaxInsertBatchSizeBytes) {
      log_.Debug("Created new chunk entry");
      // pending is empty when the first accepted record is over the budget by itself; pushing it
      // then would produce an empty chunk. Such a record ends up in a chunk of its own.
      if (!pending.empty()) chunks.push_back(std::move(pending));
      pending = Chunk();
      total = size;
    }
    log_.Debugf("Accumulator is: %d", total);
    pending.push_back(std::move(copy));
    log_.Debugf("%d of %d", total, dbConf.MaxInsertBatchSizeBytes);
    if (i == data.size() - 1) {
      log_.Debug("Appending last entry");
      chunks.push_back(std::move(pending));
      pending = Chunk();
    }
  }
  // Needed when the batch ends in a skipped item: continue then bypasses the flush inside the
  // loop, and the open chunk would be lost.
  if (!pending.empty()) chunks.push_back(std::move(pending));
  return chunks;
}

base::Error MongoUlvo::WriteData(const base::Context&, const Batch& records) {
  if (dbConf.CollectionName.empty()) {
    // Refused with an error rather than ending the process: one writer's
    // missing setting must not take the service down.
    log_.Error("No collection name!");
    return base::New("No collection name!");
  }
  Batch selected;
  for (const Dynamic& item : records) {
    const AnalyticsRecord* r = item.As<AnalyticsRecord>();
    if (r != nullptr && r->MCPStats.IsMCP) continue;
    selected.push_back(item);
  }
  if (selected.empty()) return {};
  log_.Debugf("Attempting to write %d records...", selected.size());
  std::vector<Chunk> chunks = AccumulateSet(selected, false);
  // Empty when AccumulateSet left out each item, as with a batch of only -1 response codes; that
  // is a success with nothing inserted.
  if (chunks.empty()) return {};

  std::vector<ChunkRows> rows(chunks.size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    for (auto& r : chunks[i]) {
      // The row borrows the raw pointer, so it is taken before the shared pointer moves into
      // owners, which keeps the record alive through the insert.
      rows[i].rows.emplace_back(r.get());
      rows[i].owners.push_back(std::move(r));
    }
  }
  if (base::Error err =
          insertChunksInParallel(store, log_, dbConf.CollectionName, std::move(rows), false)) {
    return err;
  }
  // Counts the items left after the MCP filter, including those AccumulateSet then skipped, so it
  // can exceed the number of stored rows.
  log_.Infof("Purged %d records...", selected.size());
  return {};
}

void writeUptimeReports(const std::shared_ptr<persistent::PersistentStorage>& store,
                        const ::norq::logger::Entry& log, const std::string& collection,
                        const Batch& data) {
  log.Debugf("Uptime Data: %d", data.size());
  if (data.empty()) return;
  std::vector<std::shared_ptr<UptimeReportData>> reports;
  for (const Dynamic& item : data) {
    auto report = std::make_shared<UptimeReportData>();
    const std::string* text = item.As<std::string>();
    // text is dereferenced only when the item holds a string. Any other item becomes an error here
    // and is logged and passed over like one that fails to decode.
    base::Error err = text == nullptr ? base::New("uptime data is not a text")
                                      : encoding::msgpack::Unmarshal(*text, report.get());
    if (err) {
      log.Error("Couldn't unmarshal analytics data:" + err.Message());
      continue;
    }
    log.Debug("Decoded Record: " + base::Sprintf("%v", *report));
    reports.push_back(std::move(report));
  }
  log.Debug("Writing data to " + collection);
  // Nothing decoded: no insert, which would only fail for want of rows.
  if (reports.empty()) return;
  std::vector<persistent::model::DBObject> rows;
  // The rows point at the reports, which therefore have to outlive the insert.
  for (const auto& report : reports) rows.emplace_back(report.get());
  if (base::Error err = store->Insert(base::Context(), rows)) {
    log.Error("Problem inserting to mongo collection: " + err.Message());
  }
}

void MongoUlvo::WriteUptimeData(const Batch& data) {
  writeUptimeReports(store, log_, dbConf.CollectionName, data);
}

}  // namespace norq::analytics::ulvos::mongodb
