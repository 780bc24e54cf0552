/*
 * Derives a time-limited context from the background one and cancels it on destruction.
 */
#include "storage/store/call_context.h"

namespace norq::storage::store {

CallContext::CallContext() {
  std::tie(ctx_, cancel_) = base::WithTimeout(base::Background(), kCallTimeout);
}

CallContext::~CallContext() { cancel_(); }

}  // namespace norq::storage::store
