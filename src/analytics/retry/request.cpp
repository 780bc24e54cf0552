/*
 * Hands the stored bytes out once by moving them, then yields empty strings.
 */
#include "analytics/retry/request.h"

namespace norq::analytics::retry {

base::Error BytesBody::ReadAll(std::string* out) {
  out->clear();
  if (!read_) *out = std::move(data_);
  read_ = true;
  return {};
}

}  // namespace norq::analytics::retry
