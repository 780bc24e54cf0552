// TimestreamUlvo (registry key "timestream"): every analytics record as one
// multi-measure record of an Amazon Timestream table (timestream_map.h),
// written with WriteRecords in batches of at most 100 through the write
// client of timestream_client.h, which signs with the AWS credential chain
// (src/cloud/aws) and discovers the cell to write to.
//
// A batch that fails ends the call with its error: earlier batches stay
// written, later ones are not sent. An element of the batch that is not an
// analytics record is skipped with an error line.
//
// Thread-safety: Init once; WriteData may run from several tasks at once
// (the settings and the client are only read; the client is thread-safe).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analytics/ulvos/exporters/timestream_client.h"
#include "analytics/ulvos/exporters/timestream_conf.h"
#include "analytics/ulvos/exporters/timestream_record.h"
#include "analytics/ulvos/ulvo.h"

namespace norq::analytics::ulvos::exporters {

// Records in one WriteRecords call, the service's limit.
inline constexpr size_t kTimestreamBatchSize = 100;

// Each call gives the next batch and whether another one follows.
using TimestreamInputIterator = std::function<std::pair<std::vector<TimestreamRecord>, bool>()>;

class TimestreamUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Timestream Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<TimestreamUlvo>(); }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  // The write client for the settings' region and the writer's timeout
  // (30 seconds when not above 0), with up to 10 attempts per call.
  base::Error NewTimestreamWriter(std::unique_ptr<TimestreamWriteRecordsAPI>* out) const;

  // The batches of records, in order; the flag tells whether a first batch
  // exists. The iterator refers to records, which must outlive it.
  std::pair<TimestreamInputIterator, bool> BuildTimestreamInputIterator(const Batch& records) const;

  const TimestreamUlvoConf* Conf() const { return config.get(); }

 private:
  friend class TimestreamUlvoTest;

  std::unique_ptr<TimestreamWriteRecordsAPI> client;
  std::shared_ptr<TimestreamUlvoConf> config;
};

}  // namespace norq::analytics::ulvos::exporters
