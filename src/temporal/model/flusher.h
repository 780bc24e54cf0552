// Removing every key of the store.
//
// Thread-safety: implementations are safe for concurrent use.
#pragma once

#include "base/context.h"
#include "base/error.h"

namespace norq::temporal::model {

class Flusher {
 public:
  virtual ~Flusher() = default;
  virtual base::Error FlushAll(const base::Context& ctx) = 0;
};

}  // namespace norq::temporal::model
