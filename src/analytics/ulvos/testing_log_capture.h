// Test support: captures the analytics logger's lines (debug level on) and
// its fatal exits for the lifetime of the object.
//
// Thread-safety: lines may arrive from any thread; Text() takes the lock.
#pragma once

#include <mutex>
#include <string>

namespace norq::analytics::ulvos::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const;
  bool Has(const std::string& piece) const { return Text().find(piece) != std::string::npos; }
  int ExitStatus() const;

 private:
  mutable std::mutex mu_;
  std::string lines_;
  int exit_status_ = 0;
};

}  // namespace norq::analytics::ulvos::testing
