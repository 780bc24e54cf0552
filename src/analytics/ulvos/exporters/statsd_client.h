// StatsdClient: the plain StatsD client the StatsD exporter sends through:
// one UDP datagram per timing value, in the line form "<name>:<value>|ms",
// the first "%HOST%" of a name replaced by the machine's host name.
//
// Thread-safety: one task uses a client; the host name is read once per
// process and may be read from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/context.h"
#include "base/error.h"

namespace norq::analytics::ulvos::exporters {

class StatsdClient {
 public:
  StatsdClient(std::string address, std::string prefix)
      : address_(std::move(address)), prefix_(std::move(prefix)) {}
  ~StatsdClient();
  StatsdClient(const StatsdClient&) = delete;
  StatsdClient& operator=(const StatsdClient&) = delete;

  // Resolves the address and opens a UDP socket towards it; the lookup
  // gives up after 5 s or at ctx's deadline, whichever comes first.
  base::Error CreateSocket(const base::Context& ctx);
  base::Error Timing(const std::string& name, int64_t value);
  base::Error Close();

 private:
  std::string address_;
  std::string prefix_;
  int fd_ = -1;
};

}  // namespace norq::analytics::ulvos::exporters
