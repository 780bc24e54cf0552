// Master discovery through sentinels.
//
// SentinelResolver asks the sentinels, in turn, for the address of the named
// master ("SENTINEL get-master-addr-by-name"), authenticating with the
// sentinel password when one is set. It keeps no cached answer: it is asked
// only when a connection is opened, so every new connection after a
// failover goes to the master the sentinels name now. The sentinel that
// answered moves to the front for next time. A watcher thread subscribed to
// the sentinels' "+switch-master" events tells the client at once when the
// master changes, so connections to the old master are not used for writes
// that would be lost when it is demoted.
//
// Thread-safety: safe for concurrent use.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "redis/client.h"
#include "redis/options.h"
#include "redis/pubsub.h"

namespace norq::redis {

inline constexpr std::string_view kSentinelsUnreachable =
    "redis: all sentinels specified in configuration are unreachable";
// The name a sentinel-managed client goes by, whichever node is master.
inline constexpr std::string_view kFailoverClientName = "FailoverClient";
// The sentinels' channel of master changes.
inline constexpr std::string_view kSwitchMasterChannel = "+switch-master";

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

  ~SentinelResolver() override;

  base::Error MasterAddr(Deadline deadline, std::string* addr) override;
  void Watch(std::function<void()> on_switch) override;
  void Close() override;

 private:
  base::Error Ask(const std::string& sentinel, Deadline deadline, std::string* addr);
  base::Error DialSentinel(Deadline deadline, std::unique_ptr<Conn>* out);
  void WatchLoop(std::function<void()> on_switch);
  void StartWatcherLocked();

  const std::string master_name_;
  std::shared_ptr<const Options> conn_opts_;
  std::mutex mu_;
  std::vector<std::string> sentinels_;
  std::function<void()> on_switch_;
  std::shared_ptr<PubSub> events_;
  std::thread watcher_;
  bool closed_ = false;
};

// A client of the master that the sentinels name; its Addr is
// "FailoverClient".
std::shared_ptr<Client> NewFailoverClient(Options opts, SentinelOptions sentinel);

}  // namespace norq::redis
