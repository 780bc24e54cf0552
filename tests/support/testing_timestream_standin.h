// Test support: a loopback stand-in of the Timestream write service under
// its real names. One HTTPS listener plays the regional endpoint
// "ingest.timestream.eu-west-1.amazonaws.com" and answers DescribeEndpoints;
// two more play the cells "ingest-cell1..." and "ingest-cell2..." that take
// WriteRecords; the cell "ingest-cell9..." has nothing listening. A
// throw-away certificate for these names is trusted through the HTTP
// client's test transport, which also sends the names to the listeners,
// for the lifetime of the object (one stand-in at a time).
//
// SignatureProblem recomputes the SigV4 signature of a received request
// with the test's keys, so the tests check what the service would.
//
// Thread-safety: the listeners serve on their own threads; the object is
// set up and inspected by the test's thread.
#pragma once

#include <memory>
#include <string>

#include "httpclient/testing_http_server.h"

namespace norq::analytics::ulvos::testing {

class TimestreamStandIn {
 public:
  static constexpr const char kRegion[] = "eu-west-1";
  static constexpr const char kAccessKeyID[] = "AKIDTIMESTREAMTEST";
  static constexpr const char kSecretAccessKey[] = "timestream/test/secret";

  TimestreamStandIn();
  ~TimestreamStandIn();
  TimestreamStandIn(const TimestreamStandIn&) = delete;
  TimestreamStandIn& operator=(const TimestreamStandIn&) = delete;

  // "" when the listeners and the certificate are up, else what failed.
  const std::string& SetupError() const { return setup_error_; }

  httpclient::testing::HTTPServer& Discovery() { return *discovery_; }
  // cell is 1 or 2.
  httpclient::testing::HTTPServer& Cell(int cell) { return cell == 1 ? *cell1_ : *cell2_; }
  // "ingest-cell<n>.timestream.eu-west-1.amazonaws.com".
  static std::string CellAddress(int cell);
  // DescribeEndpoints answers with that cell's address and cache period.
  void AnswerDiscovery(int cell, long long minutes);

  // "" when the request carries a valid SigV4 signature of the test's keys
  // for the region and the service "timestream", else the discrepancy.
  static std::string SignatureProblem(const httpclient::testing::HTTPRequest& request);
  // The value of a header of a received request, or "".
  static std::string Header(const httpclient::testing::HTTPRequest& request,
                            const std::string& name);

 private:
  std::string dir_;
  std::string setup_error_;
  std::unique_ptr<httpclient::testing::HTTPServer> discovery_, cell1_, cell2_;
};

}  // namespace norq::analytics::ulvos::testing
