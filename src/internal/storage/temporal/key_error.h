// KeyError, the storage manager's answer for a missing key, and
// IsKeyNotFoundError, the one test callers use for every form of a missing
// key (the manager's own error, the driver's "key not found" and the Redis
// client's "redis: nil").
//
// Thread-safety: immutable values and pure functions.
#pragma once

#include <string_view>

#include "base/error.h"

namespace norq::internal::storage::temporal {

inline constexpr std::string_view kKeyNotFoundText = "Key not found";

// An error with no fields whose text is "Key not found".
class KeyError final : public base::ErrorImpl {
 public:
  std::string Message() const override { return std::string(kKeyNotFoundText); }
};

// A new KeyError.
base::Error NewKeyError();

// False for no error; true when err or any error it wraps is a KeyError;
// otherwise true exactly when err's whole text, lower-cased, is "redis: nil"
// or "key not found".
bool IsKeyNotFoundError(const base::Error& err);

}  // namespace norq::internal::storage::temporal
