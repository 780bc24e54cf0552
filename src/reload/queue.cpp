#include "reload/queue.h"

namespace norq::reload {

std::unique_ptr<Queue> NewQueue(const base::Context& ctx,
                                std::shared_ptr<base::Ticker::TickChannel> ticker,
                                ReloadFunc reloadFn) {
  std::unique_ptr<Queue> queue(new Queue(ctx, std::move(ticker), std::move(reloadFn)));
  Queue* raw = queue.get();
  raw->task = std::thread([raw] { raw->loop(); });
  return queue;
}

Queue::Queue(const base::Context& parent, std::shared_ptr<base::Ticker::TickChannel> ticker,
             ReloadFunc reloadFn)
    : reloadFn(std::move(reloadFn)), ticker(std::move(ticker)) {
  std::tie(ctx, cancelFn) = base::WithCancel(parent);
}

Queue::~Queue() {
  cancelFn();
  if (task.joinable()) task.join();
}

void Queue::Push(const std::string& orgID) {
  std::lock_guard lock(mu);
  if (!orgIndex.insert(orgID).second) return;
  orgQueue.push_back(orgID);
}

std::optional<std::string> Queue::Pop() {
  std::lock_guard lock(mu);
  if (orgQueue.empty()) return std::nullopt;
  std::string orgID = std::move(orgQueue.front());
  orgQueue.pop_front();
  orgIndex.erase(orgID);
  return orgID;
}

bool Queue::shouldReload() {
  std::lock_guard lock(mu);
  return !orgQueue.empty();
}

void Queue::loop() {
  // A closed tick channel would never block again; it ends the task rather
  // than spinning.
  while (ticker->Receive(ctx)) {
    if (ctx.IsDone()) return;
    if (!shouldReload()) continue;
    std::optional<std::string> orgID = Pop();
    if (!orgID) continue;
    // Pop took it out of the index, so this puts it at the back of the line.
    if (reloadFn(*orgID)) Push(*orgID);
  }
}

}  // namespace norq::reload
