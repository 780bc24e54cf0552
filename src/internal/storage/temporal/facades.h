// The connector and facades a StorageManager holds once connected, and the
// shared pieces of its operations' bodies.
//
// Thread-safety: Facades is guarded by the manager's lock; the rest is
// pure.
#pragma once

#include <memory>

#include "base/context.h"
#include "base/duration.h"
#include "internal/storage/temporal/storage_manager.h"

namespace norq::internal::storage::temporal {

struct StorageManager::Facades {
  std::shared_ptr<norq::temporal::model::Connector> conn;
  std::shared_ptr<norq::temporal::model::KeyValue> kv;
  std::shared_ptr<norq::temporal::model::Set> set;
  std::shared_ptr<norq::temporal::model::List> list;
  std::shared_ptr<norq::temporal::model::Queue> queue;
  std::shared_ptr<norq::temporal::model::Flusher> flusher;
};

// Commands of the manager run without a deadline.
inline const base::Context& NoDeadline() {
  static const base::Context ctx = base::Background();
  return ctx;
}

// Whole seconds as a duration, saturating instead of overflowing for the
// largest times-to-live a caller may send.
base::Duration SecondsDuration(int64_t seconds);

inline constexpr std::string_view kConnectionDropped = "Connection dropped, connecting..";
inline constexpr std::string_view kCouldNotReconnect = "Could not reconnect";

}  // namespace norq::internal::storage::temporal
