// MoesifUlvo (registry key "moesif"): every sampled record as one Moesif
// event (request and response rebuilt from the raw HTTP messages, user,
// company, weight, metadata), masked before it leaves the process and
// queued on the Moesif client, which posts batches in the background.
//
// The exporter follows the application's sampling configuration (a global
// rate, rates per user and per company), refetched when the service
// reports a new version, at most once a minute, counted from the last
// attempt (a failed or stalled fetch included) and bounded by the batch's
// deadline. A record whose raw data is not base64 is logged and skipped,
// and a configuration that cannot be fetched or read leaves the last good
// one in force: neither ends the process. A
// record is sent with the probability of its rate, weighted by its inverse
// (rounded), and header masks match names in any letter case.
//
// Thread-safety: Init once; WriteData may run from several tasks at once
// (the sampling state is kept under a lock).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "analytics/ulvos/exporters/moesif_client.h"
#include "analytics/ulvos/ulvo.h"
#include "base/time.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/map.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kMoesifUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_MOESIF_META";

struct MoesifConf {
  std::string EnvPrefix;
  std::string ApplicationID;
  reflect::Slice<std::string> RequestHeaderMasks;
  reflect::Slice<std::string> ResponseHeaderMasks;
  reflect::Slice<std::string> RequestBodyMasks;
  reflect::Slice<std::string> ResponseBodyMasks;
  bool DisableCaptureRequestBody = false;
  bool DisableCaptureResponseBody = false;
  std::string UserIDHeader;
  std::string CompanyIDHeader;
  bool EnableBulk = false;
  reflect::Dynamic::Object BulkConfig;
  std::string AuthorizationHeaderName;
  std::string AuthorizationUserIdField;
};
NORQ_RECORD(
    MoesifConf, "ulvos", (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
    (ApplicationID, R"(json:"application_id" mapstructure:"application_id")"),
    (RequestHeaderMasks, R"(json:"request_header_masks" mapstructure:"request_header_masks")"),
    (ResponseHeaderMasks, R"(json:"response_header_masks" mapstructure:"response_header_masks")"),
    (RequestBodyMasks, R"(json:"request_body_masks" mapstructure:"request_body_masks")"),
    (ResponseBodyMasks, R"(json:"response_body_masks" mapstructure:"response_body_masks")"),
    (DisableCaptureRequestBody,
     R"(json:"disable_capture_request_body" mapstructure:"disable_capture_request_body")"),
    (DisableCaptureResponseBody,
     R"(json:"disable_capture_response_body" mapstructure:"disable_capture_response_body")"),
    (UserIDHeader, R"(json:"user_id_header" mapstructure:"user_id_header")"),
    (CompanyIDHeader, R"(json:"company_id_header" mapstructure:"company_id_header")"),
    (EnableBulk, R"(json:"enable_bulk" mapstructure:"enable_bulk")"),
    (BulkConfig, R"(json:"bulk_config" mapstructure:"bulk_config")"),
    (AuthorizationHeaderName,
     R"(json:"authorization_header_name" mapstructure:"authorization_header_name")"),
    (AuthorizationUserIdField,
     R"(json:"authorization_user_id_field" mapstructure:"authorization_user_id_field")"));

// One decoded half of a raw HTTP message: lower-cased header names to
// values, and the body (base64 text) when there is one.
struct rawDecoded {
  reflect::Map<std::string, std::string> headers;
  bool hasBody = false;
  std::string body;
};

// Header masks compare without regard to letter case; body masks exactly.
rawDecoded decodeRawData(const std::string& raw, const reflect::Slice<std::string>& headerMasks,
                         const reflect::Slice<std::string>& bodyMasks, bool disableBody);
// The body to send, in base64: a JSON object masked and encoded again,
// anything else as received; an object too deep to mask is withheld (empty)
// while masks are set.
std::string maskRawBody(const std::string& body, const reflect::Slice<std::string>& masks);
std::string buildURI(const std::string& raw, const std::string& defaultPath);
std::string fetchTokenPayload(const std::string& token, const std::string& word);
std::string parseAuthorizationHeader(const std::string& token, const std::string& claim);

// The draw of the sampling decision, uniform in [0, 100); tests replace it.
extern std::function<int()> moesifDraw;
// The clock of the configuration refresh; tests replace it.
extern std::function<base::Time()> moesifNow;

class MoesifUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Moesif Ulvo"; }
  std::string GetEnvPrefix() const override;
  int64_t GetTimeout() const override { return timeout; }
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<MoesifUlvo>(); }
  void SetTimeout(int64_t seconds) override { timeout = seconds; }
  base::Error Shutdown() override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  int SamplingPercentage() const;
  std::string ETag() const;
  // The newest configuration version the service named in its answers to
  // event batches ("" before the first answer).
  std::string ServiceETag() const { return moesifAPI->GetETag(); }
  const MoesifConf* Conf() const { return moesifConf.get(); }

  // The rate for a user and a company: user rate, company rate, global
  // rate, else 100.
  int getSamplingPercentage(const std::string& userID, const std::string& companyID) const;
  // The user ID of a record, from its decoded request and response.
  std::string userID(const AnalyticsRecord& r, const rawDecoded& req, const rawDecoded& resp) const;

 private:
  // Reads a configuration reply into the sampling state (mu_ held).
  void parseConfiguration(const httpclient::Response& resp);
  // Fetches the configuration again when the service reports a new version,
  // at most once a minute, within the caller's deadline.
  void refresh(const base::Context& ctx);

  std::unique_ptr<MoesifClient> moesifAPI;
  std::shared_ptr<MoesifConf> moesifConf;
  int64_t timeout = 0;
  mutable std::mutex mu_;
  int samplingPercentage = 0;
  std::string eTag;
  base::Time lastUpdatedTime;
  reflect::Dynamic::Object appConfig;
  reflect::Dynamic::Object userSampleRateMap;
  reflect::Dynamic::Object companySampleRateMap;
};

}  // namespace norq::analytics::ulvos::exporters
