#include "quobe/logger_func.h"

#include <cstdio>
#include <ctime>

namespace norq::quobe {

void DefaultErrorLogger(const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  // Go's log package adds the newline only when the message lacks one, and
  // writes the line with one call so that concurrent lines do not mix.
  std::string line = std::string(stamp) + " " + message;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void NilErrorLogger(const std::string&) {}

}  // namespace norq::quobe
