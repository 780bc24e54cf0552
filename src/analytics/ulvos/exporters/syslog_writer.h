// SyslogWriter: a syslog client for network transports ("udp", "tcp")
// writing the classic network frame
//   "<PRI>TIMESTAMP HOST TAG[PID]: MESSAGE\n"
// with the local time in RFC 3339 form (whole seconds). Over UDP each frame
// is one datagram; over TCP frames follow one another on the stream. A
// failed write reconnects once and writes again before reporting an error.
//
// A daemon that stops reading cannot hold a caller: dialling waits at
// most kSyslogDialTimeout, and one Write (waiting for the writer, the
// reconnection and the frame) at most kSyslogWriteTimeout or until the
// caller's deadline, whichever comes first, then fails with an error that
// wraps ErrSyslogTimeout (or the context's error). A frame cut short by
// its deadline closes the connection, so the stream never carries half a
// frame before the next one.
//
// Thread-safety: Write may be called from several threads; writes are
// serialised, so every frame stays whole.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"

namespace norq::analytics::ulvos::exporters {

// The highest valid priority: facility local7 with severity debug.
inline constexpr int kSyslogMaxPriority = 191;

// A daemon that does not take a connection or a frame within these is
// taken as stalled: a log relay answers in milliseconds, and a batch must
// not wait longer than a scrape or a retry of its caller would.
inline constexpr base::Duration kSyslogDialTimeout = base::kSecond * 5;
inline constexpr base::Duration kSyslogWriteTimeout = base::kSecond * 5;

// Wrapped by the errors of a dial or a write that ran out of time.
extern const base::Error ErrSyslogTimeout;

class SyslogWriter {
 public:
  ~SyslogWriter();
  SyslogWriter(const SyslogWriter&) = delete;
  SyslogWriter& operator=(const SyslogWriter&) = delete;

  // Fails with "syslog: invalid priority" outside 0 to 191, or with the
  // dial's error.
  static base::Error Dial(const std::string& network, const std::string& address, int priority,
                          const std::string& tag, std::unique_ptr<SyslogWriter>* out);

  // Sends one message; ctx's deadline, when earlier than the writer's own
  // bound, ends the wait.
  base::Error Write(const base::Context& ctx, const std::string& message);

  // The frame for message as sent at the local time stamp given, for host.
  std::string Frame(const std::string& message, const std::string& timestamp,
                    const std::string& host) const;

 private:
  SyslogWriter(std::string network, std::string address, int priority, std::string tag)
      : network_(std::move(network)),
        address_(std::move(address)),
        priority_(priority),
        tag_(std::move(tag)) {}

  using Clock = std::chrono::steady_clock;
  base::Error connectLocked(Clock::time_point deadline);
  base::Error writeLocked(const std::string& message, Clock::time_point deadline);

  const std::string network_;
  const std::string address_;
  const int priority_;
  const std::string tag_;
  std::timed_mutex mu_;
  int fd_ = -1;
  std::string hostname_;
};

}  // namespace norq::analytics::ulvos::exporters
