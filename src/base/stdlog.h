// Go's standard "log" package logger with its default flags: each line is
// prefixed with the local date and time "2009/11/10 23:00:00 " and ends in
// a newline (one is added when missing).
//
// The RPC library writes its own error lines ("quobe.Server: ...",
// "quobe.Client: ...") through this plain logger rather than the levelled
// one, so those lines keep the shape the gateways' operators know.
//
// Thread-safety: every method may be called from any thread; each line is
// formatted and handed to the output in one call under a mutex, so lines
// from different threads never interleave. The Set... seams are for tests.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/gofmt.h"

namespace norq::base {

class StdLogger {
 public:
  // Receives each finished line, newline included.
  using Output = std::function<void(std::string_view line)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Standard error and the system clock.
  StdLogger();
  StdLogger(const StdLogger&) = delete;
  StdLogger& operator=(const StdLogger&) = delete;

  // A null function restores the default.
  void SetOutput(Output output);
  void SetClock(Clock clock);

  // log.Print with one text: writes message as one line.
  void Print(std::string_view message);

  // log.Printf: formats with Go's verbs, then writes one line.
  template <class... A>
  void Printf(std::string_view format, const A&... args) {
    Print(Sprintf(format, args...));
  }

 private:
  std::mutex mu_;
  Output output_;
  Clock clock_;
};

// The "2009/11/10 23:00:00 " prefix of a line, in local time.
std::string StdLogPrefix(std::chrono::system_clock::time_point t);

// The process-wide standard logger (Go's log.Default()).
StdLogger& StdLog();

}  // namespace norq::base
