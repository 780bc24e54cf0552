// A connection to a store, as the storage manager holds it.
//
// Thread-safety: implementations are safe for concurrent use.
#pragma once

#include <any>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace norq::temporal::model {

class Connector {
 public:
  virtual ~Connector() = default;
  // When target holds a pointer to this connector's client handle type, the
  // handle is stored through it and true returned; otherwise false.
  virtual bool As(const std::any& target) = 0;
  virtual base::Error Disconnect(const base::Context& ctx) = 0;
  virtual base::Error Ping(const base::Context& ctx) = 0;
  virtual std::string Type() = 0;
};

}  // namespace norq::temporal::model
