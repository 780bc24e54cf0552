// Test support: a capture of the gateway log's lines while it lives.
//
// Thread-safety: lines may arrive from any thread; only one capture may be
// alive at a time.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/log/log.h"

namespace norq::gateway::apidef::testing {

class LogCapture {
 public:
  LogCapture() {
    log::log().SetOutput([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mu);
      lines.emplace_back(line);
    });
  }
  ~LogCapture() { log::log().SetOutput(nullptr); }
  // How many captured lines contain text.
  size_t Count(std::string_view text) {
    std::lock_guard<std::mutex> lock(mu);
    size_t n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

}  // namespace norq::gateway::apidef::testing
