// MongoSelectiveUlvo: raw analytics records into one MongoDB collection
// per organisation ("z_vorl_analyticz_" + organisation id), whose expiry
// index lets each record leave at its own "expireAt" time.
//
// Inserts run one after another on the caller's task; a failure does not
// stop the batch, but WriteData reports the first one.
//
// Thread-safety: Init runs once, before the writer is shared; WriteData
// may then run on several tasks at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/mongodb/mongo_conf.h"
#include "analytics/ulvos/ulvo.h"
#include "persistent/persistent.h"

namespace norq::analytics::ulvos::mongodb {

inline constexpr const char kMongoSelectiveUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_MONGOSELECTIVE_META";
inline constexpr const char kSelectiveCollectionPrefix[] = "z_vorl_analyticz_";

struct MongoSelectiveConf {
  BaseMongoConf Base;
  reflect::GoInt MaxInsertBatchSizeBytes = 0;
  reflect::GoInt MaxDocumentSizeBytes = 0;
};
NORQ_RECORD(MongoSelectiveConf, "ulvos", (Base, R"(mapstructure:",squash")", Embedded),
            (MaxInsertBatchSizeBytes,
             R"(json:"max_insert_batch_size_bytes" mapstructure:"max_insert_batch_size_bytes")"),
            (MaxDocumentSizeBytes,
             R"(json:"max_document_size_bytes" mapstructure:"max_document_size_bytes")"));

// Whether an organisation id may become part of a collection name: the
// stored ids are letters, digits, '-' and '_', and anything else ('.',
// '$', '/', blanks, NUL) could reach another namespace.
bool ValidOrgID(std::string_view orgID);

class MongoSelectiveUlvo : public CommonUlvoConfig {
 public:
  using Chunk = std::vector<std::shared_ptr<AnalyticsRecord>>;

  std::unique_ptr<Ulvo> New() const override { return std::make_unique<MongoSelectiveUlvo>(); }
  std::string GetName() const override { return "MongoDB Selective Ulvo"; }
  std::string GetEnvPrefix() const override { return dbConf.Base.EnvPrefix; }
  void SetDecodingRequest(bool decode) override;
  void SetDecodingResponse(bool decode) override;
  base::Error Init(const reflect::Dynamic& conf) override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;
  // Logs that it should not be asked, then writes them as MongoUlvo does.
  void WriteUptimeData(const Batch& data);

  // "z_vorl_analyticz_" + orgID; refuses empty ids and ids not of the
  // stored form.
  base::Error GetCollectionName(const std::string& orgID, std::string* out) const;
  std::vector<Chunk> AccumulateSet(const std::vector<const AnalyticsRecord*>& records,
                                   const std::string& collection) const;

 private:
  base::Error ensureIndexes(const std::string& collectionName);

  std::shared_ptr<persistent::PersistentStorage> store;
  MongoSelectiveConf dbConf;
};

}  // namespace norq::analytics::ulvos::mongodb
