/*
 * Makes the missing-key error and recognises its forms, by type through wrapped errors first, then
 * by text.
 */
#include "internal/storage/temporal/key_error.h"

#include <string>

#include "base/ascii.h"

namespace norq::internal::storage::temporal {

base::Error NewKeyError() { return base::Error::From<KeyError>(); }

bool IsKeyNotFoundError(const base::Error& err) {
  if (!err) return false;
  if (base::As<KeyError>(err) != nullptr) return true;
  const std::string text = err.Message();
  // Whole texts are compared, so "get: key not found" does not match.
  return base::EqualFoldASCII(text, "redis: nil") || base::EqualFoldASCII(text, "key not found");
}

}  // namespace norq::internal::storage::temporal
