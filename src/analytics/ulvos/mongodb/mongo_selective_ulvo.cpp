/*
 * Writes analytics records into a separate MongoDB collection for each organisation. Init settles
 * the settings and opens the store, so it must succeed before anything is written. WriteData sorts
 * the usable records by collection, has AccumulateSet cut each group into chunks bounded by size,
 * and asks for the indexes before each insert. A failed insert does not stop the rest, but the
 * first such error is returned.
 */
#include "analytics/ulvos/mongodb/mongo_selective_ulvo.h"

#include <map>

#include "analytics/logger/log.h"
#include "analytics/ulvos/mongodb/mongo_ulvo.h"
#include "analytics/ulvos/ulvo_env.h"
#include "analytics/uptime.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"

namespace norq::analytics::ulvos::mongodb {
namespace {

using persistent::model::DBM;
using persistent::model::Index;
using reflect::Dynamic;

// Ready-made settings are copied as they are, and a map goes through JSON text into the settings
// type. Other values, nil included, are refused before their type is used for encoding.
base::Error decodeSelectiveConf(const Dynamic& conf, MongoSelectiveConf* out) {
  if (const MongoSelectiveConf* c = conf.As<MongoSelectiveConf>()) {
    *out = *c;
    return {};
  }
  if (conf.As<Dynamic::Object>() == nullptr) {
    return base::Errorf("'' expected a map, got '%s'",
                        conf.IsNil() ? std::string("invalid") : conf.Type()->String());
  }
  std::string text;
  if (base::Error err = encoding::json::AppendValue(&text, *conf.Type(), conf.Value())) return err;
  return encoding::json::Unmarshal(text, out);
}

}  // namespace

// The identifier becomes part of a collection name, so only ASCII letters, digits, "-" and "_"
// pass, up to 100 bytes. For example, "x.$cmd" fails at the dot, and a non-ASCII letter fails
// because its bytes lie outside the ranges.
bool ValidOrgID(std::string_view orgID) {
  if (orgID.empty() || orgID.size() > 100) return false;
  for (char c : orgID) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void MongoSelectiveUlvo::SetDecodingRequest(bool decode) {
  WarnDecodingUnsupported(*this, decode, "request", "Mongo Selective ulvo");
}

void MongoSelectiveUlvo::SetDecodingResponse(bool decode) {
  WarnDecodingUnsupported(*this, decode, "response", "Mongo Selective ulvo");
}

base::Error MongoSelectiveUlvo::Init(const Dynamic& conf) {
  // Clears what an earlier Init left, so the sizes below start from their defaults again.
  dbConf = MongoSelectiveConf();
  log_ = analytics::logger::Log().WithField("prefix", "mongo-ulvo-selective");
  if (base::Error err = decodeSelectiveConf(conf, &dbConf)) {
    log_.Fatal("Failed to decode configuration: " + err.Message());
    return err;
  }
  processUlvoEnvVars(*this, log_, &dbConf, kMongoSelectiveUlvoDefaultEnv);
  const std::string replacement =
      dbConf.Base.EnvPrefix.empty() ? kMongoSelectiveUlvoDefaultEnv : dbConf.Base.EnvPrefix;
  processLegacyUlvoEnvVars(*this, log_, &dbConf, kMongoSelectiveUlvoPrefix, replacement);
  // Zero stands for "not set". This has to follow both environment steps, so that a size given
  // there is kept.
  if (dbConf.MaxInsertBatchSizeBytes == 0) {
    log_.Info("-- No max batch size set, defaulting to 10MB");
    dbConf.MaxInsertBatchSizeBytes = kDefaultMaxBytes;
  }
  // The default is essential: with a limit of 0 every record would count as too large, because
  // AccumulateSet puts each at 1024 bytes or more.
  if (dbConf.MaxDocumentSizeBytes == 0) {
    log_.Info("-- No max document size set, defaulting to 10MB");
    dbConf.MaxDocumentSizeBytes = kDefaultMaxBytes;
  }
  if (base::Error err =
          connectMongo(dbConf.Base, timeout_, log_, "Failed to connect to mongo: ", &store)) {
    return err;
  }
  log_.Debug("MongoDB DB CS: " + dbConf.Base.GetBlurredURL());
  log_.Info(GetName() + " Initialized");
  return {};
}

// On an error the output string is left untouched.
base::Error MongoSelectiveUlvo::GetCollectionName(const std::string& orgID,
                                                  std::string* out) const {
  if (orgID.empty()) return base::New("OrgID cannot be empty");
  if (!ValidOrgID(orgID)) return base::Errorf("invalid OrgID: %q", orgID);
  *out = kSelectiveCollectionPrefix + orgID;
  return {};
}

// Each chunk owns copies of its records, so the caller's batch is never changed. Records with code
// -1 and those above the document limit are left out. Order is kept.
std::vector<MongoSelectiveUlvo::Chunk> MongoSelectiveUlvo::AccumulateSet(
    const std::vector<const AnalyticsRecord*>& records, const std::string& collection) const {
  std::vector<Chunk> chunks;
  Chunk pending;
  int64_t total = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const AnalyticsRecord& record = *records[i];
    if (record.ResponseCode == -1) continue;
    // An estimate, not the encoded size: the raw request and response plus a flat 1024 for the
    // other fields. A request of 3000 bytes and a response of 2000 count as 6024.
    int64_t size = int64_t(record.RawRequest.size() + record.RawResponse.size()) + 1024;
    if (size > dbConf.MaxDocumentSizeBytes) {
      log_.Warn("Document too large, skipping!");
      continue;
    }
    log_.Debugf("Size is:%d", size);
    auto copy = std::make_shared<AnalyticsRecord>(record);
    // Insert receives only the rows, so the copy itself has to carry its target collection.
    copy->CollectionName = collection;
    // Unlike the raw writer, a chunk closes when the budget is reached, so
    // a chunk of several records stays strictly below it.
    if (total + size >= dbConf.MaxInsertBatchSizeBytes) {
      log_.Debug("Created new chunk entry");
      if (!pending.empty()) chunks.push_back(std::move(pending));
      pending = Chunk();
      total = size;
    } else {
      total += size;
    }
    pending.push_back(std::move(copy));
    log_.Debugf("%d of %d", total, dbConf.MaxInsertBatchSizeBytes);
    if (i == records.size() - 1) {
      log_.Debug("Appending last entry");
      chunks.push_back(std::move(pending));
      pending = Chunk();
    }
  }
  // Needed when the last record was skipped: the loop then continues before its own closing step,
  // and the records still pending would be lost.
  if (!pending.empty()) chunks.push_back(std::move(pending));
  return chunks;
}

// Called before each chunk's insert, so it must be cheap and harmless to repeat.
base::Error MongoSelectiveUlvo::ensureIndexes(const std::string& collectionName) {
  if (dbConf.Base.OmitIndexCreation) {
    log_.Debug("omit_index_creation set to true, omitting index creation..");
    return {};
  }
  const bool standard = dbConf.Base.MongoDBType == StandardMongo;
  if (standard) {
    bool exists = false;
    // On standard MongoDB an existing collection is taken as already indexed. If the lookup itself
    // fails, the code goes on to create the indexes. Other database types skip this check and ask
    // for them each time.
    if (!store->HasTable(base::Context(), collectionName, &exists) && exists) {
      log_.Debug("Collection " + collectionName + " exists, omitting index creation");
      return {};
    }
  }
  dbObject row{collectionName};
  Index api;
  api.Background = standard;
  api.Keys = {indexKey("apiid", 1)};
  if (base::Error err = store->CreateIndex(base::Context(), &row, api)) return err;
  // CosmosDB gets no expiry index. Elsewhere it lets the server remove documents by their expireAt
  // date.
  if (dbConf.Base.MongoDBType != CosmosDB) {
    Index ttl;
    ttl.Background = standard;
    ttl.Keys = {indexKey("expireAt", 1)};
    ttl.IsTTLIndex = true;
    if (base::Error err = store->CreateIndex(base::Context(), &row, ttl)) return err;
  }
  Index browser;
  browser.Name = "logBrowserIndex";
  browser.Background = standard;
  browser.Keys = {indexKey("timestamp", -1), indexKey("apiid", 1), indexKey("apikey", 1),
                  indexKey("responsecode", 1)};
  if (base::Error err = store->CreateIndex(base::Context(), &row, browser)) {
    // The same keys already indexed under another name serve equally well, so that error is
    // accepted. Others are returned.
    if (err.Message().find("already exists with a different name") == std::string::npos) return err;
  }
  return {};
}

base::Error MongoSelectiveUlvo::WriteData(const base::Context&, const Batch& records) {
  log_.Debugf("Attempting to write %d records...", records.size());
  // Holds pointers into the batch, which are valid only during this call.
  std::map<std::string, std::vector<const AnalyticsRecord*>> byCollection;
  for (const Dynamic& item : records) {
    const AnalyticsRecord* r = item.As<AnalyticsRecord>();
    if (r == nullptr) {
      log_.Warn("Couldn't convert item to analytics.AnalyticsRecord, skipping");
      continue;
    }
    // MCP records are passed over without a warning, unlike records with a missing or bad
    // organisation.
    if (r->MCPStats.IsMCP) continue;
    if (r->OrgID.empty()) {
      log_.Warn("No OrgID for AnalyticsRecord, skipping");
      continue;
    }
    std::string collection;
    if (base::Error err = GetCollectionName(r->OrgID, &collection)) {
      log_.WithField("orgid", r->OrgID).Warn(err.Message() + ", skipping");
      continue;
    }
    byCollection[collection].push_back(r);
  }
  if (byCollection.empty()) return {};

  // Every chunk is still attempted; the first failure is reported so the
  // master store does not take a lost write for a stored one.
  base::Error first;
  for (const auto& [collection, list] : byCollection) {
    for (const Chunk& chunk : AccumulateSet(list, collection)) {
      // A failed index is logged and the insert still goes ahead, since storing the records does
      // not depend on it.
      if (base::Error err = ensureIndexes(collection)) {
        log_.WithField("collection", collection).Error(err.Message());
      }
      std::vector<persistent::model::DBObject> rows;
      // The rows are plain pointers to records the chunk owns, so the chunk must live until Insert
      // returns.
      for (const auto& rec : chunk) rows.emplace_back(rec.get());
      if (base::Error err = store->Insert(base::Context(), rows)) {
        log_.WithField("collection", collection)
            .Error("Problem inserting to mongo collection: " + err.Message());
        if (!first) first = err;
      }
    }
  }
  if (first) return first;
  log_.Infof("Purged %d records...", records.size());
  return {};
}

// Uptime reports are not split by organisation: the whole batch goes to one table.
void MongoSelectiveUlvo::WriteUptimeData(const Batch& data) {
  log_.Info("MONGO Selective Should not be writing uptime data!");
  writeUptimeReports(store, log_, kUptimeTable, data);
}

}  // namespace norq::analytics::ulvos::mongodb
