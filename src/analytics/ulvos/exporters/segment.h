// SegmentUlvo (registry key "segment"): every record as one track event
// "Hit", attributed to the record's API key (the anonymous ID) and carrying
// the record's JSON form, as Go's map[string]interface{} round trip gives
// it, as the properties. The Segment client queues the events and posts
// them in batches to the tracking API's batch endpoint; Shutdown sends what
// is still queued, within the batcher's flush time-out, and reports the
// events it could not deliver.
//
// Thread-safety: Init once; WriteData may run from several tasks at once
// (the client's queue takes its own lock).
#pragma once

#include <memory>
#include <string>

#include "analytics/ulvos/exporters/event_batcher.h"
#include "analytics/ulvos/ulvo.h"
#include "base/error.h"
#include "reflect/describe.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kSegmentUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_SEGMENT_META";
// Where the client posts its batches; tests aim it at a stand-in.
extern std::string segmentEndpoint;

struct SegmentConf {
  std::string EnvPrefix;
  std::string WriteKey;
};
NORQ_RECORD(SegmentConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (WriteKey, R"(json:"segment_write_key" mapstructure:"segment_write_key")"));

// The value's JSON form decoded as an object (map[string]interface{}).
base::Error ToJSONMap(const AnalyticsRecord& v, reflect::Dynamic::Object* out);

class SegmentClient {
 public:
  explicit SegmentClient(std::string writeKey);
  // Refuses a message without an event name or without an ID.
  base::Error Track(const std::string& anonymousID, const std::string& event,
                    const reflect::Dynamic::Object& properties);
  // Sends what is queued, within eventFlushTimeout; the events not
  // delivered within it.
  size_t Flush() { return batcher_.Flush(); }

 private:
  void Send(const base::Context& ctx, std::vector<std::string> batch) const;

  std::string writeKey_;
  EventBatcher batcher_;
};

class SegmentUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Segment Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<SegmentUlvo>(); }
  base::Error Shutdown() override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;
  base::Error WriteDataRecord(const AnalyticsRecord& r);

  const SegmentConf* Conf() const { return segmentConf_.get(); }

 private:
  std::unique_ptr<SegmentClient> segmentClient_;
  std::shared_ptr<SegmentConf> segmentConf_;
};

}  // namespace norq::analytics::ulvos::exporters
