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
std::pair<Value, base::Error> GetResponse(Value response, base::Error err);

class DispatcherBatch;

class DispatcherClient {
 public:
  // service is empty for functions added with AddFunc.
  DispatcherClient(Client& client, std::string service);

  std::pair<Value, base::Error> Call(const std::string& func, Value request);
  std::pair<Value, base::Error> CallTimeout(const std::string& func, Value request,
                                            base::Duration timeout);
  base::Error Send(const std::string& func, Value request);
  std::pair<std::shared_ptr<AsyncResult>, base::Error> CallAsync(const std::string& func,
                                                                 Value request);
  std::unique_ptr<DispatcherBatch> NewBatch();

  // The request as it travels.
  Value Wrap(const std::string& func, Value request) const;

 private:
  Client& client_;
  const std::string service_;
};

// Made by DispatcherClient::NewBatch.
class DispatcherBatch {
 public:
  std::shared_ptr<BatchResult> Add(const std::string& func, Value request);
  void AddSkipResponse(const std::string& func, Value request);
  // Runs the collected calls; only when the whole batch succeeds are the
  // results unpacked and completed, else just the error is returned.
  base::Error Call();
  base::Error CallTimeout(base::Duration timeout);

 private:
  struct Entry {
    std::shared_ptr<BatchResult> sent;
    std::shared_ptr<BatchResult> result;
  };

  base::Error Run(const std::function<base::Error(Batch&)>& call);

  DispatcherClient& client_;
  Client& raw_;
  std::mutex mu_;
  std::unique_ptr<Batch> batch_;
  std::vector<Entry> entries_;

  friend class DispatcherClient;
  DispatcherBatch(DispatcherClient& client, Client& raw);
};

}  // namespace norq::quobe
