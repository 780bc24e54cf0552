// SyslogWriter: a syslog client for network transports ("udp", "tcp")
// writing the classic network frame
//   "<PRI>TIMESTAMP HOST TAG[PID]: MESSAGE\n"
// with the local time in RFC 3339 form (whole seconds). Over UDP each frame
// is one datagram; over TCP frames follow one another on the stream. A
// failed write reconnects once and writes again before reporting an error.
//
// Thread-safety: Write may be called from several threads; writes are
// serialised, so every frame stays whole.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"

namespace norq::analytics::ulvos {

// The highest valid priority: facility local7 with severity debug.
inline constexpr int kSyslogMaxPriority = 191;

class SyslogWriter {
 public:
  ~SyslogWriter();
  SyslogWriter(const SyslogWriter&) = delete;
  SyslogWriter& operator=(const SyslogWriter&) = delete;

  // Fails with "syslog: invalid priority" outside 0 to 191, or with the
  // dial's error.
  static base::Error Dial(const std::string& network, const std::string& address, int priority,
                          const std::string& tag, std::unique_ptr<SyslogWriter>* out);

  base::Error Write(const std::string& message);

  // The frame for message as sent at the local time stamp given, for host.
  std::string Frame(const std::string& message, const std::string& timestamp,
                    const std::string& host) const;

 private:
  SyslogWriter(std::string network, std::string address, int priority, std::string tag)
      : network_(std::move(network)),
        address_(std::move(address)),
        priority_(priority),
        tag_(std::move(tag)) {}

  base::Error connectLocked();
  base::Error writeLocked(const std::string& message);

  const std::string network_;
  const std::string address_;
  const int priority_;
  const std::string tag_;
  std::mutex mu_;
  int fd_ = -1;
  std::string hostname_;
};

}  // namespace norq::analytics::ulvos
