/*
 * Turns batches of analytics records into MCP or GraphQL documents and inserts them into one
 * configured collection. Init settles the settings, environment included, and prepares the
 * embedded raw writer. Each WriteData then has that writer cut the batch into chunks, wraps the
 * records in its own row type and inserts the chunks in parallel. Init must succeed first, since
 * it supplies the collection name and the store.
 */
#include "analytics/ulvos/mongodb/mongo_mcp_ulvo.h"

#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_env.h"
#include "persistent/model/object_id.h"

namespace norq::analytics::ulvos::mongodb {
namespace {

constexpr const char kNoCollectionName[] = "no collection name";

}  // namespace

// A null element adds no row, so the result can be shorter than the chunk. The records passed in
// are changed, as each receives its identifier here.
std::vector<std::shared_ptr<MCPRecord>> convertToMCPObjects(
    const std::vector<std::shared_ptr<AnalyticsRecord>>& chunk) {
  std::vector<std::shared_ptr<MCPRecord>> rows;
  for (const auto& record : chunk) {
    if (record == nullptr) continue;
    // Must come before the copy into the row below, or the row would carry the old identifier.
    record->SetObjectID(persistent::model::NewObjectID());
    auto row = std::make_shared<MCPRecord>();
    if (record->MCPStats.IsMCP) {
      row->JSONRPCMethod = record->MCPStats.JSONRPCMethod;
      row->PrimitiveType = record->MCPStats.PrimitiveType;
      row->PrimitiveName = record->MCPStats.PrimitiveName;
      row->AnalyticsRecord = *record;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void BuiltOnMongoUlvo::SetDecodingRequest(bool decode) {
  WarnDecodingUnsupported(*this, decode, "request", WarningName());
}

void BuiltOnMongoUlvo::SetDecodingResponse(bool decode) {
  WarnDecodingUnsupported(*this, decode, "response", WarningName());
}

base::Error BuiltOnMongoUlvo::Init(const reflect::Dynamic& conf) {
  // Starts from defaults, so nothing from an earlier Init survives in the settings.
  conf_ = MongoConf();
  log_ = analytics::logger::Log().WithField("prefix", LogPrefix());
  if (base::Error err = decodeMongoConf(conf, &conf_)) {
    LogDecodeFailure(err);
    return err;
  }
  log_.WithField("url", conf_.Base.GetBlurredURL())
      .WithField("collection_name", conf_.CollectionName)
      .Info("Init");
  // Runs after decoding, so the environment has the last word over the given settings, and before
  // Prepare, which connects with the outcome.
  processUlvoEnvVars(*this, log_, &conf_, DefaultEnv());
  if (base::Error err = raw_.Prepare(conf_, log_, timeout_, GetName())) return err;
  // Takes back the settings the raw writer ended up with, so the collection name used in WriteData
  // agrees with them.
  conf_ = raw_.Conf();
  return {};
}

void MCPMongoUlvo::LogDecodeFailure(const base::Error& err) const {
  log_.Error("Failed to decode configuration: " + err.Message());
}

void GraphMongoUlvo::LogDecodeFailure(const base::Error& err) const {
  log_.WithField("error", err.Message()).Warn("Failed to decode configuration: ");
}

base::Error MCPMongoUlvo::WriteData(const base::Context&, const Batch& records) {
  if (conf_.CollectionName.empty()) {
    log_.Warn(kNoCollectionName);
    return base::New(kNoCollectionName);
  }
  log_.Debugf("Attempting to write %d records...", records.size());
  // Filtering has to happen before the rows are made: convertToMCPObjects turns a non-MCP record
  // into an empty row, which would otherwise be stored as a blank document.
  Batch mcp;
  for (const reflect::Dynamic& item : records) {
    const AnalyticsRecord* r = item.As<AnalyticsRecord>();
    if (r != nullptr && r->MCPStats.IsMCP) mcp.push_back(item);
  }
  if (mcp.empty()) {
    log_.Debug("no MCP records to write");
    return {};
  }
  std::vector<ChunkRows> rows;
  for (const auto& chunk : raw_.AccumulateSet(mcp, false)) {
    ChunkRows c;
    for (auto& row : convertToMCPObjects(chunk)) {
      // The raw pointer is taken before the move, after which row would be null. The owners keep
      // the rows alive while the parallel inserts use those pointers.
      c.rows.emplace_back(row.get());
      c.owners.push_back(std::move(row));
    }
    rows.push_back(std::move(c));
  }
  if (base::Error err =
          insertChunksInParallel(raw_.Store(), log_, conf_.CollectionName, std::move(rows), true)) {
    return err;
  }
  log_.Infof("Purged %d records...", mcp.size());
  return {};
}

base::Error GraphMongoUlvo::WriteData(const base::Context&, const Batch& records) {
  if (conf_.CollectionName.empty()) {
    log_.Warn(kNoCollectionName);
    return base::New(kNoCollectionName);
  }
  log_.Debugf("Attempting to write %d records...", records.size());
  std::vector<ChunkRows> rows;
  // No filter is written here: the true flag makes AccumulateSet keep GraphQL records only. A
  // record that is both GraphQL and MCP passes, so each of the two writers would store it.
  for (const auto& chunk : raw_.AccumulateSet(records, true)) {
    ChunkRows c;
    for (const auto& record : chunk) {
      // The GraphRecord row stores its embedded record's identifier.
      record->SetObjectID(persistent::model::NewObjectID());
      auto row = std::make_shared<GraphRecord>(record->ToGraphRecord());
      c.rows.emplace_back(row.get());
      c.owners.push_back(std::move(row));
    }
    rows.push_back(std::move(c));
  }
  if (base::Error err =
          insertChunksInParallel(raw_.Store(), log_, conf_.CollectionName, std::move(rows), true)) {
    return err;
  }
  log_.Infof("Purged %d records...", records.size());
  return {};
}

}  // namespace norq::analytics::ulvos::mongodb
