/*
 * Collects requests under a lock, then sends them through Client::Queue and copies each answer
 * into the result handed out by Add. The queue makes its own AsyncResult for every request, so a
 * BatchResult is completed only by CallTimeout. Waiting starts once all requests are queued.
 */
#include "quobe/client/client_batch.h"

#include <chrono>
#include <thread>

#include "quobe/client/client.h"

namespace norq::quobe::client {

namespace {

// Further attempts at a full request queue, and the pause before each.
constexpr int kQueueRetries = 5;
constexpr std::chrono::milliseconds kQueueRetryPause{10};

}  // namespace

Batch::Batch(Client& client) : client_(client) {}

std::shared_ptr<BatchResult> Batch::Add(transport::Value request) {
  auto result = std::make_shared<BatchResult>(request, true);
  std::lock_guard lock(mu_);
  entries_.push_back(Entry{std::move(request), result});
  return result;
}

void Batch::AddSkipResponse(transport::Value request) {
  std::lock_guard lock(mu_);
  entries_.push_back(Entry{std::move(request), nullptr});
}

base::Error Batch::Call() { return CallTimeout(client_.RequestTimeout); }

base::Error Batch::CallTimeout(base::Duration timeout) {
  std::vector<Entry> entries;
  {
    std::lock_guard lock(mu_);
    // The swap empties the batch for reuse, and a concurrent Add goes to the next call without
    // waiting for this one.
    entries.swap(entries_);
  }
  std::vector<std::shared_ptr<AsyncResult>> sent(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool wants_reply = entries[i].result != nullptr;
    for (int attempt = 0;; ++attempt) {
      auto [r, err] = client_.Queue(entries[i].request, wants_reply);
      if (!err) {
        sent[i] = std::move(r);
        break;
      }
      const ClientError* ce = base::As<ClientError>(err);
      // Only overflow is retried: one first try plus 5 more, with 5 pauses of 10 ms, about 50 ms
      // per request.
      if (!ce || !ce->Overflow || attempt == kQueueRetries) return err;
      std::this_thread::sleep_for(kQueueRetryPause);
    }
  }
  // One deadline for all answers, set after queueing so that the retry pauses do not use up the
  // time-out.
  const transport::Clock::time_point deadline = transport::Clock::now() + timeout.Chrono();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].result) continue;
    if (!sent[i]->WaitUntil(deadline)) {
      base::Error err = client_.TimeoutError(timeout);
      for (std::size_t j = i; j < entries.size(); ++j) {
        if (entries[j].result) entries[j].result->Complete(transport::Value(), err);
      }
      return err;
    }
    // A request's own failure goes only into its result; the batch still returns an empty error.
    entries[i].result->Complete(sent[i]->Response, sent[i]->Error);
  }
  return {};
}

}  // namespace norq::quobe::client
