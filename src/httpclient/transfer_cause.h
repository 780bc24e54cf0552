// NetCause: the cause of a failed libcurl transfer as Go's net package
// makes it (Options::net_errors), so that a caller can tell a refused or
// reset connection from a failure to read an answer: "dial tcp
// 127.0.0.1:9: connect: connection refused", "read tcp <addr>: read:
// connection reset by peer", "EOF". What Go has no shape for keeps
// libcurl's words.
//
// For the client's own use (client.cpp). Thread-safety: reads the handle
// of the finished transfer only.
#pragma once

#include <curl/curl.h>

#include "base/error.h"

namespace norq::httpclient {

base::Error NetCause(CURL* h, CURLcode code);

}  // namespace norq::httpclient
