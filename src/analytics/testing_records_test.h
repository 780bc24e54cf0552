// Records shared by the analytics tests: the same values that
// tools/analyticsgold writes as goldens, and a capture of the module
// logger's lines.
//
// Thread-safety: the records are plain values; a LogCapture may collect
// lines from any thread, and only one may be alive at a time.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "logger/level.h"

namespace norq::analytics::testing {

AnalyticsRecord FullRecord();

AnalyticsRecord NetworkOnlyRecord();

// Collects the module logger's lines for the life of the object, at the
// given level.
class LogCapture {
 public:
  explicit LogCapture(::norq::logger::Level level = ::norq::logger::Level::kDebug)
      : saved_(logger::Log().GetLevel()) {
    logger::Log().SetLevel(level);
    logger::Log().SetOutput([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() {
    logger::Log().SetOutput(nullptr);
    logger::Log().SetLevel(saved_);
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // True when some line holds text.
  bool Has(std::string_view text) {
    for (const auto& l : Lines()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  ::norq::logger::Level saved_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace norq::analytics::testing
