// The Elasticsearch client of the exporter: index requests and a bulk
// processor over the cluster's REST interface, for major versions 3, 5, 6
// and 7 (7 has no document types). Requests go to the first URL that
// answers; basic credentials or an "ApiKey" header authorise them.
//
// The bulk processor queues index requests and commits them in the
// background by count, size or interval (and on Flush) with `Workers`
// committing tasks; a commit that fails as a whole is retried with back-off
// from 200 ms doubling up to 10 s. Items the cluster refuses inside a
// successful commit are reported to the after-commit callback as an error.
//
// Thread-safety: the client is immutable; the processor's Add and Flush may
// be called from several threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cloud/http/client.h"

namespace norq::analytics::ulvos {

struct ESClientOptions {
  std::vector<std::string> URLs;
  std::string Username, Password;  // both empty: no basic authentication
  std::string APIKeyID, APIKey;    // both set: the "ApiKey" header
  cloud::http::Options HTTP;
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
  int Version() const { return options_.Version; }

 private:
  base::Error Do(const base::Context& ctx, cloud::http::Request req,
                 cloud::http::Response* resp) const;

  ESClientOptions options_;
  cloud::http::Client http_;
};

struct ESBulkOptions {
  std::string Name;
  int Workers = 1;
  int BulkActions = 1000;
  int64_t BulkSize = 5242880;
  int FlushIntervalSeconds = 0;  // 0: no timed flush
  // Called after each commit with its number of requests and its error.
  std::function<void(size_t, const base::Error&)> After;
};

class ESBulkProcessor {
 public:
  ESBulkProcessor(std::shared_ptr<const ESClient> client, ESBulkOptions options);
  ~ESBulkProcessor();
  // The action line and the document, each without the line feed.
  void Add(const std::string& action, const std::string& doc);
  // Commits everything queued and waits for commits under way.
  base::Error Flush();

 private:
  struct Batch {
    std::string body;
    size_t requests = 0;
  };
  void Worker();
  void Ticker();
  base::Error Commit(const Batch& batch);
  void HandOffLocked();

  std::shared_ptr<const ESClient> client_;
  ESBulkOptions options_;
  std::mutex mu_;
  std::condition_variable cv_, idle_cv_;
  Batch pending_;
  std::deque<Batch> ready_;
  int busy_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace norq::analytics::ulvos
