#include "persistent/internal/helper/mongo_error.h"

#include <algorithm>

namespace norq::persistent::internal::helper {

bool MongoError::HasErrorLabel(std::string_view label) const {
  return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
}

bool MongoError::HasCode(int32_t code) const {
  return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

}  // namespace norq::persistent::internal::helper
