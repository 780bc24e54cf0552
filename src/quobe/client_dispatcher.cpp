/*
 * Turns named calls into wrapped requests for a client::Client and unpacks what comes back. Single
 * calls go through Wrap, the Client and GetResponse in turn, while CallAsync hands GetResponse to
 * the Client's queue. A DispatcherBatch keeps two results per call, the raw one the Client fills
 * and the one its caller holds, and Run carries answers from the first to the second.
 */
#include "quobe/client_dispatcher.h"

#include <fmt/format.h>

#include "reflect/go_format.h"

namespace norq::quobe {

// Checks go from the outside in: a failed call first, then an answer of the wrong type or a null
// record, then the function's own error text. The Response is handed out only when all three pass.
std::pair<transport::Value, base::Error> GetResponse(transport::Value response, base::Error err) {
  if (err) return {transport::Value(), std::move(err)};
  const auto* p = response.As<reflect::Ptr<transport::dispatcherResponse>>();
  if (!p || !*p) {
    return {transport::Value(),
            client::NewClientError(
                client::ClientError::Kind::kServer,
                fmt::format(kUnexpectedResponseType, reflect::GoTypeName(&response)))};
  }
  if (!(*p)->Error.empty()) {
    return {transport::Value(),
            client::NewClientError(client::ClientError::Kind::kServer, (*p)->Error)};
  }
  return {(*p)->Response, {}};
}

// Only a reference to the Client is kept, so the Client must outlive this object.
DispatcherClient::DispatcherClient(client::Client& client, std::string service)
    : client_(client), service_(std::move(service)) {}

// The dot is added even for an empty service: "" and "Echo" give ".Echo", while "Svc" and "Echo"
// give "Svc.Echo".
transport::Value DispatcherClient::Wrap(const std::string& func, transport::Value request) const {
  auto call = reflect::Ptr<transport::dispatcherRequest>::Make();
  call->Request = std::move(request);
  call->Name = service_ + "." + func;
  return transport::Value::Of(call);
}

std::pair<transport::Value, base::Error> DispatcherClient::Call(const std::string& func,
                                                                transport::Value request) {
  // RequestTimeout is read anew on each call.
  return CallTimeout(func, std::move(request), client_.RequestTimeout);
}

std::pair<transport::Value, base::Error> DispatcherClient::CallTimeout(const std::string& func,
                                                                       transport::Value request,
                                                                       base::Duration timeout) {
  auto [resp, err] = client_.CallTimeout(Wrap(func, std::move(request)), timeout);
  return GetResponse(std::move(resp), std::move(err));
}

base::Error DispatcherClient::Send(const std::string& func, transport::Value request) {
  return client_.Send(Wrap(func, std::move(request)));
}

std::pair<std::shared_ptr<client::AsyncResult>, base::Error> DispatcherClient::CallAsync(
    const std::string& func, transport::Value request) {
  return client_.Queue(Wrap(func, std::move(request)), true, GetResponse);
}

std::unique_ptr<DispatcherBatch> DispatcherClient::NewBatch() {
  return std::unique_ptr<DispatcherBatch>(new DispatcherBatch(*this, client_));
}

DispatcherBatch::DispatcherBatch(DispatcherClient& client, client::Client& raw)
    : client_(client), raw_(raw), batch_(raw.NewBatch()) {}

std::shared_ptr<client::BatchResult> DispatcherBatch::Add(const std::string& func,
                                                          transport::Value request) {
  // The request is copied into the wrapper first, because the next line moves the original into
  // the caller's result.
  transport::Value wrapped = client_.Wrap(func, request);
  auto result = std::make_shared<client::BatchResult>(std::move(request), true);
  // One lock covers both the batch and the entry list, so a concurrent Run takes a call together
  // with its entry or leaves both for the next round.
  std::lock_guard lock(mu_);
  entries_.push_back(Entry{batch_->Add(std::move(wrapped)), result});
  return result;
}

// No Entry is stored, so Run has nothing to unpack for this call.
void DispatcherBatch::AddSkipResponse(const std::string& func, transport::Value request) {
  transport::Value wrapped = client_.Wrap(func, std::move(request));
  std::lock_guard lock(mu_);
  batch_->AddSkipResponse(std::move(wrapped));
}

base::Error DispatcherBatch::Call() {
  return Run([](client::Batch& b) { return b.Call(); });
}

base::Error DispatcherBatch::CallTimeout(base::Duration timeout) {
  return Run([timeout](client::Batch& b) { return b.CallTimeout(timeout); });
}

base::Error DispatcherBatch::Run(const std::function<base::Error(client::Batch&)>& call) {
  std::unique_ptr<client::Batch> batch;
  std::vector<Entry> entries;
  {
    // Batch and entries are swapped out together under the lock, and the call then runs without
    // it. Other threads can go on adding meanwhile, and their calls land in the fresh batch.
    std::lock_guard lock(mu_);
    batch = std::exchange(batch_, raw_.NewBatch());
    entries.swap(entries_);
  }
  if (base::Error err = call(*batch)) return err;
  for (Entry& e : entries) {
    // This err belongs to one call only. It goes into that call's result and does not change what
    // Run returns.
    auto [resp, err] = GetResponse(e.sent->Response, e.sent->Error);
    e.result->Complete(std::move(resp), std::move(err));
  }
  return {};
}

}  // namespace norq::quobe
