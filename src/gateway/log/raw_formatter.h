// RawFormatter: the entry's message exactly as given, with no time, level,
// fields or line end added.
//
// Thread-safety: stateless; Format may run on many threads.
#pragma once

#include <string>

#include "base/error.h"
#include "logger/formatter.h"

namespace norq::gateway::log {

class RawFormatter final : public logger::Formatter {
 public:
  base::Error Format(const logger::Record& entry, std::string* out) const override;
};

}  // namespace norq::gateway::log
