/*
 * Configuration is published by swapping one atomic shared pointer, so a record a reader has
 * already loaded stays alive after an update replaces it.
 */
#include "config/snapshot.h"

#include <atomic>
#include <memory>

namespace norq::config {

namespace {

std::atomic<std::shared_ptr<const KespConfig>>& Current() {
  static std::atomic<std::shared_ptr<const KespConfig>> current{
      std::make_shared<const KespConfig>()};
  // A function-local static is built on first use, whichever caller comes first.
  return current;
}

}  // namespace

KespConfig GetConfig() { return *Current().load(); }

std::shared_ptr<const KespConfig> CurrentConfig() { return Current().load(); }

void SetGlobal(const std::function<void(KespConfig*)>& update) {
  auto next = std::make_shared<KespConfig>(*Current().load());
  update(next.get());
  Current().store(std::move(next));
}

}  // namespace norq::config
