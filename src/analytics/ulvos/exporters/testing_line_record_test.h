// Test support for the standard-output and syslog exporters: the record
// that tools/ulvolinegold writes their goldens for, and reading a golden.
//
// Thread-safety: plain functions.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "analytics/analytics_record.h"

namespace norq::analytics::ulvos::testing {

inline AnalyticsRecord LineGoldenRecord() {
  AnalyticsRecord r;
  r.Method = "POST";
  r.Host = "api.example.com";
  r.Path = "/v1/users/<id>&x";
  r.RawPath = "/v1/users/%3Cid%3E";
  r.UserAgent = "curl/8.0";
  r.ResponseCode = 200;
  r.APIKey = "key-1";
  r.TimeStamp = base::Time::Unix(1797322032, 250000000).In(2 * 3600 + 30 * 60, "");
  r.APIVersion = "v2";
  r.APIName = "My API";
  r.APIID = "api-1";
  r.OrgID = "org-1";
  r.RequestTime = 12;
  r.RawRequest = "POST /x HTTP/1.1\r\nHost: a\r\n\r\n[ 1, 2\n]";
  r.RawResponse = "HTTP/1.1 500 Oops\r\nX: y\r\n\r\nnot json\n";
  r.IPAddress = "81.2.69.142";
  r.Tags = {"t1"};
  r.Alias = "alice";
  r.ExpireAt = base::Time::Unix(1799923032, 0).UTC();
  return r;
}

inline std::string ReadLineGolden(const std::string& name) {
  std::ifstream in(std::string(NORQ_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace norq::analytics::ulvos::testing
