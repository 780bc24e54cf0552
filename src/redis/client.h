// The client of one server: a single node, or the master a sentinel names.
//
// Commands run on pooled connections. A command whose connection broke, or
// whose server answered that it cannot serve now (LOADING, READONLY,
// TRYAGAIN, CLUSTERDOWN, MASTERDOWN), is retried on another connection with
// back-off, as often as Options.max_retries allows. With a MasterResolver
// every new connection asks it for the master's address, and a READONLY
// answer or broken connection drops the idle ones, so after a failover the
// client reaches the new master without being rebuilt.
//
// Thread-safety: safe for concurrent use from any number of threads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "redis/options.h"
#include "redis/pool.h"
#include "redis/pubsub.h"
#include "redis/universal_client.h"

namespace norq::redis {

// Where the master currently is ("host:port").
class MasterResolver {
 public:
  virtual ~MasterResolver() = default;
  virtual base::Error MasterAddr(Deadline deadline, std::string* addr) = 0;
  // Calls on_switch whenever the master changes, until Close; the client
  // then drops its connections to the old one.
  virtual void Watch(std::function<void()> on_switch) = 0;
  virtual void Close() = 0;
};

class Client final : public UniversalClient {
 public:
  // A client of the server at opts.addr.
  explicit Client(Options opts);
  // A client of whichever server resolver names; opts.addr is only the
  // client's name (Addr).
  Client(Options opts, std::shared_ptr<MasterResolver> resolver);
  ~Client() override;

  base::Error Do(const Command& cmd, Deadline deadline, Reply* reply) override;
  base::Error Pipeline(const std::vector<Command>& cmds, Deadline deadline,
                       std::vector<Reply>* replies) override;
  base::Error TxPipeline(const std::vector<Command>& cmds, Deadline deadline,
                         std::vector<Reply>* replies) override;
  std::shared_ptr<PubSub> Subscribe(const std::vector<std::string>& channels) override;
  base::Error Close() override;

  const std::string& Addr() const { return opts_->addr; }
  int DB() const { return opts_->db; }
  const Options& GetOptions() const { return *opts_; }
  const Pool& GetPool() const { return pool_; }

 private:
  base::Error Dial(Deadline deadline, std::unique_ptr<Conn>* out);
  // Runs fn on a pooled connection with the retry rules above. fn returns
  // the transport error and sets *server_err to the reply error that decides
  // on a retry.
  base::Error WithConn(Deadline deadline,
                       const std::function<base::Error(Conn&, base::Error*)>& fn);

  const std::shared_ptr<const Options> opts_;
  const std::shared_ptr<MasterResolver> resolver_;
  Pool pool_;
  std::atomic<bool> closed_{false};
  std::mutex subs_mu_;
  std::vector<std::weak_ptr<PubSub>> subs_;
};

// Whether a server error means "try again shortly" rather than a final answer.
bool IsRetryableServerError(const base::Error& err);

}  // namespace norq::redis
