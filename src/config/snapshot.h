// The process-wide configuration snapshot: an atomically replaced
// reference to an immutable KespConfig, all zero until LoadConfig
// publishes the loaded record.
//
// Thread-safety: GetConfig may be called from any thread at any time and
// never blocks on a writer; readers see the old or the new record whole.
// SetGlobal is a read-copy-publish without a lock and is correct only with
// one writer (start-up, on the main thread).
#pragma once

#include <functional>
#include <memory>

#include "config/kesp_config.h"

namespace norq::config {

// A copy of the current snapshot; keep no reference into it.
KespConfig GetConfig();

// The current snapshot itself, for code that runs on every call and reads
// a setting or two: GetConfig copies the whole record. Hold it only as
// long as the settings read from it are used.
std::shared_ptr<const KespConfig> CurrentConfig();

// Hands a copy of the current snapshot to update and publishes the changed
// copy as the new snapshot.
void SetGlobal(const std::function<void(KespConfig*)>& update);

}  // namespace norq::config
