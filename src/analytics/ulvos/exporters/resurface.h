// ResurfaceUlvo (registry key "resurfaceio"): every record with raw data
// as one request/response capture for the Resurface client, with the
// record's identifiers as custom fields ("vorl-API-ID" and the like, only
// those that are set). WriteData hands the batch to one worker through a
// channel of 5 batches and returns once it is queued; Flush waits for the
// worker to finish what is queued and starts a new one; Shutdown drains
// the queued batches first, then stops the client, whose flush is bounded
// by the batcher's time-out: messages it could not deliver within it are
// counted in Shutdown's error. Without a worker (the client disabled) WriteData reports the
// records as not written instead of dropping them silently. The rules
// setting decides what of each capture leaves the process (see
// ResurfaceRules); failures are logged by API, organisation and path,
// never with the raw messages.
//
// Thread-safety: WriteData may run from several tasks at once; Flush and
// Shutdown must not overlap WriteData (they replace the channel).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analytics/ulvos/exporters/resurface_client.h"
#include "analytics/ulvos/ulvo.h"
#include "base/channel.h"
#include "reflect/describe.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kResurfaceUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_RESURFACEIO_META";

struct ResurfaceUlvoConfig {
  std::string EnvPrefix;
  std::string URL;
  std::string Rules;
  reflect::Slice<std::string> Queue;
};
NORQ_RECORD(ResurfaceUlvoConfig, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (URL, R"(json:"capture_url" mapstructure:"capture_url")"), (Rules, ""), (Queue, ""));

// Header lines ("Name: value" at each "\r\n") on top of a copy of existing.
ResurfaceHeaders parseHeaders(const std::string& text, const ResurfaceHeaders* existing);
// The custom fields, request and response of a record with raw data.
base::Error mapRawData(const AnalyticsRecord& r, std::map<std::string, std::string>* custom,
                       ResurfaceRequest* req, ResurfaceResponse* resp);

class ResurfaceUlvo final : public CommonUlvoConfig {
 public:
  ~ResurfaceUlvo() override;
  std::string GetName() const override { return "Resurface Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<ResurfaceUlvo>(); }
  base::Error Shutdown() override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;
  base::Error Flush();
  // The messages of the queue setting (see ResurfaceClient).
  std::vector<std::string> Queue() const;

  const ResurfaceUlvoConfig* Conf() const { return config_.get(); }

 private:
  using Channel = base::Channel<std::shared_ptr<const Batch>>;
  void initWorker();
  // Closes the channel and waits for the worker to drain it.
  void drain();
  void writeData(Channel* data);

  std::unique_ptr<ResurfaceClient> logger_;
  std::shared_ptr<ResurfaceUlvoConfig> config_;
  std::unique_ptr<Channel> data_;
  std::thread worker_;
  bool enabled_ = false;
};

}  // namespace norq::analytics::ulvos::exporters
