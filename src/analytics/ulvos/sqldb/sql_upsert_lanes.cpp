/*
 * Passes each key's lane from one caller to the next under a single mutex. A map entry marks a
 * lane as held: Take creates the entry or queues a waiter behind it, and release either grants the
 * front waiter, leaving the entry in place, or erases it. Held brings the key back to release.
 */
#include "analytics/ulvos/sqldb/sql_upsert_lanes.h"

#include <algorithm>
#include <utility>

#include "runtime/blocking_region.h"

namespace norq::analytics::ulvos::sqldb {

UpsertLanes::Held::Held(Held&& other) noexcept
    : lanes_(std::exchange(other.lanes_, nullptr)), key_(std::move(other.key_)) {}

UpsertLanes::Held& UpsertLanes::Held::operator=(Held&& other) noexcept {
  if (this != &other) {
    Release();
    lanes_ = std::exchange(other.lanes_, nullptr);
    key_ = std::move(other.key_);
  }
  return *this;
}

void UpsertLanes::Held::Release() {
  if (lanes_ == nullptr) return;
  std::exchange(lanes_, nullptr)->release(key_);
}

base::Error UpsertLanes::Take(const base::Context& ctx, const std::string& key, Held* held) {
  // Done before mu_ is locked, because release locks it too; a Held still on this same key would
  // otherwise wait for itself.
  held->Release();
  std::unique_lock lk(mu_);
  auto [it, free] = lanes_.try_emplace(key);
  if (!free) {
    if (ctx.IsDone()) return ctx.Err();
    auto w = std::make_shared<Waiter>();
    it->second.waiters.push_back(w);
    // The callback locks mu_, so registering it under the lock could deadlock if it ran at once.
    lk.unlock();
    base::DoneRegistration reg = ctx.OnDone([this, w] {
      std::lock_guard g(mu_);
      w->cancelled = true;
      w->cv.notify_one();
    });
    {
      runtime::BlockingRegion region;
      lk.lock();
      w->cv.wait(lk, [&] { return w->granted || w->cancelled; });
    }
    // A grant outranks a cancellation: with both set, the lane already belongs to this caller, and
    // giving up would leave it held for good.
    if (!w->granted) {
      // The lane is still held (a holder hands it on rather than letting
      // it go while someone waits), so it is still in the map.
      auto& queue = lanes_.at(key).waiters;
      queue.erase(std::find(queue.begin(), queue.end(), w));
      lk.unlock();
      reg.Stop();
      return ctx.Err();
    }
    lk.unlock();
    reg.Stop();
  }
  held->lanes_ = this;
  held->key_ = key;
  return {};
}

void UpsertLanes::release(const std::string& key) {
  std::lock_guard lk(mu_);
  auto it = lanes_.find(key);
  if (it == lanes_.end()) return;
  auto& queue = it->second.waiters;
  if (queue.empty()) {
    lanes_.erase(it);
    return;
  }
  std::shared_ptr<Waiter> next = std::move(queue.front());
  queue.pop_front();
  next->granted = true;
  next->cv.notify_one();
}

size_t UpsertLanes::LanesInUse() {
  std::lock_guard lk(mu_);
  return lanes_.size();
}

}  // namespace norq::analytics::ulvos::sqldb
