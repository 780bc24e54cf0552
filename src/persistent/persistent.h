// The persistent-storage layer's entry: the storage interface, the
// connection options, and the factory that picks a driver by name.
//
// Thread-safety: NewPersistentStorage may be called from any thread; the
// storage it returns is safe for concurrent use (see PersistentStorage).
#pragma once

#include <memory>

#include "base/error.h"
#include "persistent/internal/types/client_opts.h"
#include "persistent/internal/types/persistent_storage.h"

namespace norq::persistent {

using PersistentStorage = internal::types::PersistentStorage;
using ClientOpts = internal::types::ClientOpts;

// The driver names ClientOpts::Type selects, compared exactly.
inline constexpr const char kMgo[] = "mgo";
inline constexpr const char kMongoGo[] = "mongo-go";
inline constexpr const char kPostgres[] = "postgres";

// Copies opts, builds the driver that opts.Type names and connects it.
// Fails with "invalid driver" for any other type (the empty one too)
// before any connection is tried, and with the connect step's error.
base::Error NewPersistentStorage(const ClientOpts& opts, std::shared_ptr<PersistentStorage>* out);

}  // namespace norq::persistent
