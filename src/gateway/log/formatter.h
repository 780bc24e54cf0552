// Formatter: turns one written entry into the bytes of its log line.
//
// Thread-safety: implementations hold configuration only and build a fresh
// buffer per entry, so one formatter may format entries of several threads
// at once.
#pragma once

#include <string>

#include "base/error.h"
#include "gateway/log/entry.h"

namespace norq::gateway::log {

class Formatter {
 public:
  virtual ~Formatter() = default;
  // Replaces *out with the line for entry, or fails and leaves *out
  // unspecified.
  virtual base::Error Format(const Entry& entry, std::string* out) const = 0;
};

}  // namespace norq::gateway::log
