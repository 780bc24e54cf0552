/*
 * Keeps a list in order of use and an index from key to list node, both guarded by mu_ and changed
 * together. Get and Set move a node to the front by splicing, which leaves the stored iterators
 * valid, so the back is the entry to evict. Expired entries are dropped only when Get meets them;
 * until then they count towards the capacity.
 */
#include "session/invalid_key_cache.h"

namespace norq::session {

InvalidKeyCache::InvalidKeyCache(std::size_t capacity, NowFunc now)
    : capacity_(capacity == 0 ? 1 : capacity), now_(std::move(now)) {}

void InvalidKeyCache::Delete(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = index_.find(key);
  if (it == index_.end()) return;
  order_.erase(it->second);
  index_.erase(it);
}

bool InvalidKeyCache::Get(const std::string& key) {
  Clock::time_point now = now_();
  std::lock_guard lock(mu_);
  auto it = index_.find(key);
  if (it == index_.end()) return false;
  if (it->second->expires <= now) {
    order_.erase(it->second);
    index_.erase(it);
    return false;
  }
  order_.splice(order_.begin(), order_, it->second);
  return true;
}

void InvalidKeyCache::Set(const std::string& key, std::chrono::seconds life) {
  Clock::time_point expires =
      life > std::chrono::seconds(0) ? now_() + life : Clock::time_point::max();
  std::lock_guard lock(mu_);
  if (auto it = index_.find(key); it != index_.end()) {
    it->second->expires = expires;
    order_.splice(order_.begin(), order_, it->second);
    return;
  }
  if (index_.size() >= capacity_) {
    // The index goes first, as pop_back destroys the key it is erased by.
    index_.erase(order_.back().key);
    order_.pop_back();
  }
  order_.push_front(Entry{key, expires});
  index_.emplace(key, order_.begin());
}

std::size_t InvalidKeyCache::Size() const {
  std::lock_guard lock(mu_);
  return index_.size();
}

}  // namespace norq::session
