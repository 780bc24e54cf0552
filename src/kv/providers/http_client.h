// The small HTTP(S) client under the Vault and Consul providers, over
// libcurl: one request per call, bounded by the client's time-out and by
// the context's deadline, abandoned when the context ends.
//
// Errors read as Go's net/http client writes them (`Get "<url>": <cause>`);
// when the context ended the cause is the context's error, so a deadline
// stays testable with base::Is(err, base::DeadlineExceeded). URLs name
// paths only: tokens and passwords travel in headers and never reach an
// error text.
//
// Thread-safety: a client is immutable after construction; Do may run from
// any number of threads at once (each call has its own curl handle).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"

namespace norq::kv::providers {

struct TLSOptions {
  std::string ca_file;
  std::string ca_path;
  std::string cert_file;
  std::string key_file;
  std::string server_name;  // the name the server's certificate must carry
  bool insecure_skip_verify = false;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool basic_auth = false;
  std::string username;
  std::string password;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

class HttpClient {
 public:
  // timeout bounds each request; zero or less means no bound of its own.
  HttpClient(TLSOptions tls, base::Duration timeout);

  // A failure to reach the server or to read its answer is an error; any
  // status code the server answers with is a response.
  base::Error Do(const base::Context& ctx, const HttpRequest& req, HttpResponse* resp) const;

 private:
  TLSOptions tls_;
  base::Duration timeout_;
};

// Percent-encodes a path for a URL, keeping "/" and the unreserved bytes.
std::string EscapePath(std::string_view path);
// Percent-encodes a query value.
std::string EscapeQuery(std::string_view value);

}  // namespace norq::kv::providers
