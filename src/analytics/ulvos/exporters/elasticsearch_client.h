// The Elasticsearch client of the exporter: index requests, bulk requests
// and node discovery over the cluster's REST interface, for major versions
// 3, 5, 6 and 7 (7 has no document types). Requests go to the first URL
// that answers; basic credentials or an "ApiKey" header authorise them.
// Bulk requests are sent once each: the bulk processor decides on retries.
//
// Thread-safety: the client is immutable once made; every operation may
// run from several threads.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"

namespace norq::analytics::ulvos::exporters {

struct ESClientOptions {
  std::vector<std::string> URLs;
  std::string Username, Password;  // both empty: no basic authentication
  std::string APIKeyID, APIKey;    // both set: the "ApiKey" header
  httpclient::Options HTTP;
  int Version = 7;
};

// The URL list with the user and password of each URL replaced by "***".
std::string blurESURLs(const std::string& urls);

class ESClient {
 public:
  explicit ESClient(ESClientOptions options);
  // GET / of the first URL that answers with 2xx.
  base::Error Ping(const base::Context& ctx) const;
  // One index request; id empty: the cluster assigns one.
  base::Error Index(const base::Context& ctx, const std::string& index, const std::string& type,
                    const std::string& id, const std::string& doc) const;
  // POSTs an NDJSON body to /_bulk; the answer's body in *answer.
  base::Error Bulk(const base::Context& ctx, const std::string& body, std::string* answer) const;
  // The cluster's nodes that serve HTTP (GET /_nodes/http), as URLs with
  // the scheme and credentials of the configured URL that answered.
  base::Error Nodes(const base::Context& ctx, std::vector<std::string>* urls) const;
  int Version() const { return options_.Version; }
  const ESClientOptions& Options() const { return options_; }

 private:
  // *answered: the configured URL that gave the answer.
  base::Error Do(const base::Context& ctx, const httpclient::Client& http, httpclient::Request req,
                 httpclient::Response* resp, std::string* answered = nullptr) const;

  ESClientOptions options_;
  httpclient::Client http_;
  httpclient::Client bulk_http_;
};

// The node address of a "publish_address" ("10.0.0.5:9200",
// "es-1/10.0.0.5:9200", "inet[/10.0.0.5:9200]"), or "" when it is no plain
// host and port.
std::string esNodeAddress(const std::string& publishAddress);

}  // namespace norq::analytics::ulvos::exporters
