#include "quobe/client_dispatcher.h"

#include <fmt/format.h>

#include "reflect/go_format.h"

namespace norq::quobe {

std::pair<Value, base::Error> GetResponse(Value response, base::Error err) {
  if (err) return {Value(), std::move(err)};
  const auto* p = response.As<reflect::Ptr<dispatcherResponse>>();
  if (!p || !*p) {
    return {Value(),
            NewClientError(ClientError::Kind::kServer,
                           fmt::format(kUnexpectedResponseType, reflect::GoTypeName(&response)))};
  }
  if (!(*p)->Error.empty()) {
    return {Value(), NewClientError(ClientError::Kind::kServer, (*p)->Error)};
  }
  return {(*p)->Response, {}};
}

DispatcherClient::DispatcherClient(Client& client, std::string service)
    : client_(client), service_(std::move(service)) {}

Value DispatcherClient::Wrap(const std::string& func, Value request) const {
  auto call = reflect::Ptr<dispatcherRequest>::Make();
  call->Request = std::move(request);
  call->Name = service_ + "." + func;
  return Value::Of(call);
}

std::pair<Value, base::Error> DispatcherClient::Call(const std::string& func, Value request) {
  return CallTimeout(func, std::move(request), client_.RequestTimeout);
}

std::pair<Value, base::Error> DispatcherClient::CallTimeout(const std::string& func, Value request,
                                                            base::Duration timeout) {
  auto [resp, err] = client_.CallTimeout(Wrap(func, std::move(request)), timeout);
  return GetResponse(std::move(resp), std::move(err));
}

base::Error DispatcherClient::Send(const std::string& func, Value request) {
  return client_.Send(Wrap(func, std::move(request)));
}

std::pair<std::shared_ptr<AsyncResult>, base::Error> DispatcherClient::CallAsync(
    const std::string& func, Value request) {
  return client_.Queue(Wrap(func, std::move(request)), true, GetResponse);
}

std::unique_ptr<DispatcherBatch> DispatcherClient::NewBatch() {
  return std::unique_ptr<DispatcherBatch>(new DispatcherBatch(*this, client_));
}

DispatcherBatch::DispatcherBatch(DispatcherClient& client, Client& raw)
    : client_(client), raw_(raw), batch_(raw.NewBatch()) {}

std::shared_ptr<BatchResult> DispatcherBatch::Add(const std::string& func, Value request) {
  Value wrapped = client_.Wrap(func, request);
  auto result = std::make_shared<BatchResult>(std::move(request), true);
  std::lock_guard lock(mu_);
  entries_.push_back(Entry{batch_->Add(std::move(wrapped)), result});
  return result;
}

void DispatcherBatch::AddSkipResponse(const std::string& func, Value request) {
  Value wrapped = client_.Wrap(func, std::move(request));
  std::lock_guard lock(mu_);
  batch_->AddSkipResponse(std::move(wrapped));
}

base::Error DispatcherBatch::Call() {
  return Run([](Batch& b) { return b.Call(); });
}

base::Error DispatcherBatch::CallTimeout(base::Duration timeout) {
  return Run([timeout](Batch& b) { return b.CallTimeout(timeout); });
}

base::Error DispatcherBatch::Run(const std::function<base::Error(Batch&)>& call) {
  std::unique_ptr<Batch> batch;
  std::vector<Entry> entries;
  {
    std::lock_guard lock(mu_);
    batch = std::exchange(batch_, raw_.NewBatch());
    entries.swap(entries_);
  }
  if (base::Error err = call(*batch)) return err;
  for (Entry& e : entries) {
    auto [resp, err] = GetResponse(e.sent->Response, e.sent->Error);
    e.result->Complete(std::move(resp), std::move(err));
  }
  return {};
}

}  // namespace norq::quobe
