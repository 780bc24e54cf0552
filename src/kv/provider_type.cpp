/*
 * Tells local store types apart by exact, case-sensitive comparison.
 */
#include "kv/provider_type.h"

namespace norq::kv {

bool IsLocal(std::string_view type) {
  return type == kTypeEnv || type == kTypeFile || type == kTypeInline;
}

}  // namespace norq::kv
