// The Timestream write client of the Timestream exporter: the interface the
// exporter writes through (TimestreamWriteRecordsAPI), the service's
// RejectedRecordsException, and the AWS client behind it.
//
// The write API is reached only through endpoint discovery: the regional
// endpoint "ingest.timestream.<region>.amazonaws.com" answers
// DescribeEndpoints with the address of the cell that takes the writes and
// how many minutes that answer may be kept. The client keeps the address
// until then, and forgets it as soon as the cell refuses a call with
// InvalidEndpointException (the cell moved); that call is sent once more
// to a freshly discovered address, since the refused records were not
// written. Calls are AWS JSON 1.0 POSTs signed with SigV4 under the name
// "timestream"; transport failures and answers of 429 and 5xx are tried
// up to the HTTP client's attempt limit.
//
// Thread-safety: WriteRecords may be called from several threads at once;
// the discovered address sits under a mutex and one discovery runs at a
// time, so callers that find no address wait for the same answer.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/ulvos/exporters/timestream_record.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "cloud/aws/config.h"

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kTimestreamServiceName[] = "Timestream Write";
inline constexpr const char kTimestreamSigningName[] = "timestream";
inline constexpr const char kTimestreamTargetPrefix[] = "Timestream_20181101";

// The exporter's view of the write client.
class TimestreamWriteRecordsAPI {
 public:
  virtual ~TimestreamWriteRecordsAPI() = default;
  virtual base::Error WriteRecords(const base::Context& ctx,
                                   const TimestreamWriteRecordsInput& input) = 0;
};

// The service refused some records of a WriteRecords call (the others of
// that call were written). Found with base::As in the error the client
// returns; its text is "RejectedRecordsException: <message>".
class RejectedRecordsException final : public base::ErrorImpl {
 public:
  RejectedRecordsException(std::string message, std::vector<TimestreamRejectedRecord> rejected)
      : ErrorMessage(std::move(message)), RejectedRecords(std::move(rejected)) {}
  std::string Message() const override;

  std::string ErrorMessage;
  std::vector<TimestreamRejectedRecord> RejectedRecords;
};

class TimestreamWriteClient final : public TimestreamWriteRecordsAPI {
 public:
  using Clock = std::function<base::Time()>;

  // cfg gives the region, the credentials and the HTTP client; now is the
  // clock that ages the discovered address.
  explicit TimestreamWriteClient(cloud::aws::Config cfg, Clock now = &base::Time::Now);

  base::Error WriteRecords(const base::Context& ctx,
                           const TimestreamWriteRecordsInput& input) override;

 private:
  // The cell's base URL ("https://<address>"), discovered when none is
  // kept or the kept one has expired.
  base::Error endpoint(const base::Context& ctx, std::string* url);
  void forget(const std::string& url);
  base::Error call(const base::Context& ctx, const std::string& url, const std::string& operation,
                   const std::string& body, std::string* answer) const;

  cloud::aws::Config cfg_;
  Clock now_;
  std::mutex discovering_;  // held across a discovery, so one runs at a time
  std::mutex mu_;           // guards url_ and expires_
  std::string url_;
  base::Time expires_;
};

// The JSON body of a WriteRecords call, members in the order the service's
// SDKs write them (by name).
std::string timestreamWriteRecordsBody(const TimestreamWriteRecordsInput& input);

}  // namespace norq::analytics::ulvos::exporters
