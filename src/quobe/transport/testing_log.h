// LogLines: collects the lines a library logger writes, for the library's
// tests to inspect.
//
// Thread-safety: Func's logger may be called from any thread; Has and All
// take the same lock. Reading lines directly is for when the logger is no
// longer in use.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "quobe/transport/logger_func.h"

namespace norq::quobe::transport::testing {

struct LogLines {
  std::mutex mu;
  std::vector<std::string> lines;

  LoggerFunc Func() {
    return [this](const std::string& m) {
      std::lock_guard lock(mu);
      lines.push_back(m);
    };
  }
  bool Has(const std::string& part) {
    std::lock_guard lock(mu);
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string All() {
    std::lock_guard lock(mu);
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
};

}  // namespace norq::quobe::transport::testing
