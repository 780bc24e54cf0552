// Master discovery through sentinels.
//
// SentinelResolver asks the sentinels, in turn, for the address of the named
// master ("SENTINEL get-master-addr-by-name"), authenticating with the
// sentinel password when one is set. It keeps no cached answer: it is asked
// only when a connection is opened, so every new connection after a
// failover goes to the master the sentinels name now. The sentinel that
// answered moves to the front for next time.
//
// Thread-safety: safe for concurrent use.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "redis/client.h"
#include "redis/options.h"

namespace norq::redis {

inline constexpr std::string_view kSentinelsUnreachable =
    "redis: all sentinels specified in configuration are unreachable";
// The name a sentinel-managed client goes by, whichever node is master.
inline constexpr std::string_view kFailoverClientName = "FailoverClient";

struct SentinelOptions {
  std::vector<std::string> sentinel_addrs;
  std::string master_name;
  std::string sentinel_username;
  std::string sentinel_password;
};

class SentinelResolver final : public MasterResolver {
 public:
  // conn supplies time-outs and TLS for the sentinel connections.
  SentinelResolver(SentinelOptions sentinel, const Options& conn);

  base::Error MasterAddr(Deadline deadline, std::string* addr) override;

 private:
  base::Error Ask(const std::string& sentinel, Deadline deadline, std::string* addr);

  const std::string master_name_;
  std::shared_ptr<const Options> conn_opts_;
  std::mutex mu_;
  std::vector<std::string> sentinels_;
};

// A client of the master that the sentinels name; its Addr is
// "FailoverClient".
std::shared_ptr<Client> NewFailoverClient(Options opts, SentinelOptions sentinel);

}  // namespace norq::redis
