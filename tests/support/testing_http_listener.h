// The names by which the analytics exporters' tests and their stand-ins of
// outside services use the loopback HTTP server of the HTTP client's test
// support (httpclient/testing_http_server.h).
//
// Thread-safety: that of the server.
#pragma once

#include "httpclient/testing_http_server.h"

namespace norq::analytics::ulvos::testing {

using HTTPListener = httpclient::testing::HTTPServer;
using httpclient::testing::HTTPAnswer;
using httpclient::testing::HTTPRequest;
using httpclient::testing::TLSFiles;

}  // namespace norq::analytics::ulvos::testing
