#include "internal/storage/temporal/key_error.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace norq::internal::storage::temporal {

base::Error NewKeyError() { return base::Error::From<KeyError>(); }

bool IsKeyNotFoundError(const base::Error& err) {
  if (!err) return false;
  if (base::As<KeyError>(err) != nullptr) return true;
  std::string text = err.Message();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text == "redis: nil" || text == "key not found";
}

}  // namespace norq::internal::storage::temporal
