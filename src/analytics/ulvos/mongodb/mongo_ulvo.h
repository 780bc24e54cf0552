// MongoUlvo: the raw analytics writer for MongoDB. Each batch is copied,
// split into chunks of a byte budget and the chunks are inserted in
// parallel into one collection through the persistent layer.
//
// Also the pieces the MongoDB writers share: dbObject (a record that only
// names a collection), index keys and the connect step.
//
// Thread-safety: Init runs once, before the writer is shared; WriteData
// may then run on several tasks at once (it only reads the settings and
// the store, which is safe for concurrent use).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/mongodb/mongo_conf.h"
#include "analytics/ulvos/ulvo.h"
#include "persistent/model/object_id.h"
#include "persistent/persistent.h"

namespace norq::analytics::ulvos::mongodb {

inline constexpr const char kMongoUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_MONGO_META";
inline constexpr int64_t kDefaultMaxBytes = 10485760;
inline constexpr int64_t kDefaultCapBytes = 5368709120;

// Names a collection for the collection-level operations.
struct dbObject {
  std::string tableName;
  std::string TableName() const { return tableName; }
  persistent::model::ObjectID GetObjectID() const { return {}; }
  void SetObjectID(persistent::model::ObjectID) {}
};
NORQ_RECORD(dbObject, "ulvos");

// The persistent storage for a MongoDB writer's settings; writes the
// driver default back. Logs fatal with failurePrefix on failure.
base::Error connectMongo(BaseMongoConf& conf, int64_t timeout, const ::norq::logger::Entry& log,
                         const char* failurePrefix,
                         std::shared_ptr<persistent::PersistentStorage>* out);

// One field of an index's keys with its direction (1 ascending, -1
// descending).
persistent::model::DBM indexKey(const char* field, reflect::GoInt direction);

// The rows of one chunk, with the records they borrow.
struct ChunkRows {
  std::vector<persistent::model::DBObject> rows;
  std::vector<std::shared_ptr<const void>> owners;
};

// Inserts the chunks on a few threads at a time and returns the first
// failure once every started insert has ended; a task that cannot be
// started is a failure too, and the chunks after it are not written. With
// warnOnClosed, a failure that names a closed connection also logs
// "--> Detected connection failure!".
base::Error insertChunksInParallel(std::shared_ptr<persistent::PersistentStorage> store,
                                   const ::norq::logger::Entry& log, const std::string& collection,
                                   std::vector<ChunkRows> chunks, bool warnOnClosed);

// Decodes each element of data (a text holding one MessagePack-encoded
// UptimeReportData) and inserts the decoded reports into the uptime
// collection; elements that do not decode and a failing insert are logged,
// not returned. collection only names the destination in the log.
void writeUptimeReports(const std::shared_ptr<persistent::PersistentStorage>& store,
                        const ::norq::logger::Entry& log, const std::string& collection,
                        const Batch& data);

class MongoUlvo : public CommonUlvoConfig {
 public:
  using Chunk = std::vector<std::shared_ptr<AnalyticsRecord>>;

  std::unique_ptr<Ulvo> New() const override { return std::make_unique<MongoUlvo>(); }
  std::string GetName() const override { return "MongoDB Ulvo"; }
  std::string GetEnvPrefix() const override { return dbConf.Base.EnvPrefix; }
  void SetDecodingRequest(bool decode) override;
  void SetDecodingResponse(bool decode) override;
  base::Error Init(const reflect::Dynamic& conf) override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;
  void WriteUptimeData(const Batch& data);

  // The batch's accepted record copies, in chunks of the byte budget.
  std::vector<Chunk> AccumulateSet(const Batch& data, bool isForGraphRecords) const;

  bool IsUptime = false;
  const MongoConf& Conf() const { return dbConf; }
  const std::shared_ptr<persistent::PersistentStorage>& Store() const { return store; }

  // For the writers built on this one: takes their decoded and overlaid
  // settings, logger entry and timeout, then applies the size defaults,
  // connects, caps the collection and creates its indexes, logging the
  // final lines under name.
  base::Error Prepare(MongoConf conf, const ::norq::logger::Entry& log, int64_t timeout,
                      const std::string& name);

 private:
  bool capCollection();
  base::Error ensureIndexes(const std::string& collectionName);

  std::shared_ptr<persistent::PersistentStorage> store;
  MongoConf dbConf;
};

// Decodes a writer's settings: the record itself or a map of its keys.
base::Error decodeMongoConf(const reflect::Dynamic& conf, MongoConf* out);

}  // namespace norq::analytics::ulvos::mongodb
