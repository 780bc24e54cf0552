// DispatcherClient: calls of named functions over a Client. Each request
// travels wrapped in a dispatcherRequest named after the service, "." and
// the function; each answer is unpacked from the dispatcherResponse, whose
// error text reaches the caller as a Server error.
//
// Thread-safety: as the Client's calls; a DispatcherBatch as a Batch.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/duration.h"
#include "base/error.h"
#include "quobe/client/client.h"
#include "quobe/transport/wire_records.h"

namespace norq::quobe {

inline constexpr char kUnexpectedResponseType[] =
    "quobe.DispatcherClient: unexpected response type: {}. Expected *dispatcherResponse";

// getResponse: the function's answer out of the response record.
std::pair<transport::Value, base::Error> GetResponse(transport::Value response, base::Error err);

class DispatcherBatch;

class DispatcherClient {
 public:
  // service is empty for functions added with AddFunc.
  DispatcherClient(client::Client& client, std::string service);

  std::pair<transport::Value, base::Error> Call(const std::string& func, transport::Value request);
  std::pair<transport::Value, base::Error> CallTimeout(const std::string& func,
                                                       transport::Value request,
                                                       base::Duration timeout);
  base::Error Send(const std::string& func, transport::Value request);
  std::pair<std::shared_ptr<client::AsyncResult>, base::Error> CallAsync(const std::string& func,
                                                                         transport::Value request);
  std::unique_ptr<DispatcherBatch> NewBatch();

  // The request as it travels.
  transport::Value Wrap(const std::string& func, transport::Value request) const;

 private:
  client::Client& client_;
  const std::string service_;
};

// Made by DispatcherClient::NewBatch.
class DispatcherBatch {
 public:
  std::shared_ptr<client::BatchResult> Add(const std::string& func, transport::Value request);
  void AddSkipResponse(const std::string& func, transport::Value request);
  // Runs the collected calls; only when the whole batch succeeds are the
  // results unpacked and completed, else just the error is returned.
  base::Error Call();
  base::Error CallTimeout(base::Duration timeout);

 private:
  struct Entry {
    std::shared_ptr<client::BatchResult> sent;
    std::shared_ptr<client::BatchResult> result;
  };

  base::Error Run(const std::function<base::Error(client::Batch&)>& call);

  DispatcherClient& client_;
  client::Client& raw_;
  std::mutex mu_;
  std::unique_ptr<client::Batch> batch_;
  std::vector<Entry> entries_;

  friend class DispatcherClient;
  DispatcherBatch(DispatcherClient& client, client::Client& raw);
};

}  // namespace norq::quobe
