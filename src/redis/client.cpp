/*
 * Runs single commands, pipelines and MULTI/EXEC transactions by passing a callback to one retry
 * loop, which borrows a pooled connection and judges two errors apart: the transport error the
 * callback returns and the reply error it reports. The callback may run several times, once per
 * attempt. Subscriptions bypass the pool and dial connections of their own. Closing sets an atomic
 * flag before it shuts anything down, and the other paths read that flag to end with ErrClosed.
 */
#include "redis/client.h"

#include <algorithm>

#include "redis/errors.h"
#include "runtime/park.h"

namespace norq::redis {

namespace {

// Without a pool_timeout, a caller waits one second longer than a read may take, so a slow command
// can still hand its connection back in time: a read_timeout of 3 s gives 4 s.
base::Duration PoolWait(const Options& o) {
  return o.pool_timeout.Nanoseconds() > 0 ? o.pool_timeout : o.read_timeout + base::kSecond;
}

void SleepUntilOrFor(Deadline deadline, base::Duration d) {
  Deadline until = Bound(deadline, d);
  runtime::SleepUntil(until);
}

// The first error reply among replies, as an Error.
base::Error FirstReplyError(const std::vector<Reply>& replies) {
  for (const Reply& r : replies) {
    if (base::Error err = ReplyError(r)) return err;
  }
  return base::Error();
}

}  // namespace

bool IsRetryableServerError(const base::Error& err) {
  const ServerError* se = base::As<ServerError>(err);
  if (se == nullptr) return false;
  std::string_view k = se->Kind();
  return k == "LOADING" || k == "READONLY" || k == "TRYAGAIN" || k == "CLUSTERDOWN" ||
         k == "MASTERDOWN";
}

Client::Client(Options opts) : Client(std::move(opts), nullptr) {}

// The pool's and the resolver's callbacks capture this, so the destructor must run Close. opts_
// has to stay declared ahead of pool_, whose arguments read *opts_ during member initialisation.
Client::Client(Options opts, std::shared_ptr<MasterResolver> resolver)
    : opts_(std::make_shared<const Options>(std::move(opts))),
      resolver_(std::move(resolver)),
      pool_(opts_->pool_size, PoolWait(*opts_), opts_->conn_max_idle_time,
            [this](Deadline d, std::unique_ptr<Conn>* out) { return Dial(d, out); }) {
  if (resolver_) resolver_->Watch([this] { pool_.Reset(); });
}

Client::~Client() { Close(); }

base::Error Client::Dial(Deadline deadline, std::unique_ptr<Conn>* out) {
  std::string addr = opts_->addr;
  if (resolver_) {
    if (base::Error err = resolver_->MasterAddr(Bound(deadline, opts_->dial_timeout), &addr)) {
      return err;
    }
  }
  return Conn::Open(opts_, addr, deadline, out);
}

base::Error Client::WithConn(Deadline deadline,
                             const std::function<base::Error(Conn&, base::Error*)>& fn) {
  base::Duration backoff = opts_->min_retry_backoff;
  base::Error err;
  // max_retries counts the extra attempts: 3 allows 4 runs, and a negative value still allows one.
  for (int attempt = 0; attempt <= std::max(0, opts_->max_retries); ++attempt) {
    if (attempt > 0) {
      if (Clock::now() >= deadline) break;
      SleepUntilOrFor(deadline, backoff);
      // Doubling stops at the maximum: from 8 ms with a cap of 50 ms the waits are 8, 16, 32, 50.
      backoff = std::min(backoff * 2, opts_->max_retry_backoff);
    }
    if (closed_.load()) return ErrClosed;
    std::unique_ptr<Conn> conn;
    err = pool_.Get(deadline, &conn);
    if (err) {
      if (err == ErrClosed || err == ErrPoolTimeout || IsTimeout(err) || !IsNetError(err)) {
        return err;
      }
      continue;  // dial failed: the server may be restarting or failing over
    }
    base::Error server_err;
    err = fn(*conn, &server_err);
    // Read before the move, since Put takes the connection away.
    const bool broken = conn->Broken();
    pool_.Put(std::move(conn));
    if (closed_.load()) return ErrClosed;
    if (err) {
      if (resolver_) pool_.Reset();
      if (IsTimeout(err) || !broken) return err;
      continue;
    }
    if (IsRetryableServerError(server_err)) {
      if (resolver_) pool_.Reset();
      err = server_err;
      continue;
    }
    return server_err;
  }
  return err;
}

base::Error Client::Do(const Command& cmd, Deadline deadline, Reply* reply) {
  return WithConn(deadline, [&](Conn& c, base::Error* server_err) {
    if (base::Error err = c.Do(cmd, deadline, reply)) return err;
    *server_err = ReplyError(*reply);
    return base::Error();
  });
}

base::Error Client::Pipeline(const std::vector<Command>& cmds, Deadline deadline,
                             std::vector<Reply>* replies) {
  if (cmds.empty()) {
    replies->clear();
    return base::Error();
  }
  // The first error reply decides on a retry, which sends the whole batch again.
  return WithConn(deadline, [&](Conn& c, base::Error* server_err) {
    if (base::Error err = c.Pipeline(cmds, deadline, replies)) return err;
    *server_err = FirstReplyError(*replies);
    return base::Error();
  });
}

// MULTI, the commands and EXEC share one pipeline because the server keeps the queue per
// connection. Two commands give four raw replies: MULTI's, two for the queueing, and EXEC's, whose
// two elements become the result.
base::Error Client::TxPipeline(const std::vector<Command>& cmds, Deadline deadline,
                               std::vector<Reply>* replies) {
  std::vector<Command> all;
  all.reserve(cmds.size() + 2);
  all.push_back({"MULTI"});
  all.insert(all.end(), cmds.begin(), cmds.end());
  all.push_back({"EXEC"});
  return WithConn(deadline, [&](Conn& c, base::Error* server_err) {
    std::vector<Reply> raw;
    if (base::Error err = c.Pipeline(all, deadline, &raw)) return err;
    replies->clear();
    // A command refused while queueing says more than EXEC's EXECABORT.
    std::vector<Reply> queued(raw.begin(), raw.end() - 1);
    if (base::Error err = FirstReplyError(queued)) {
      *server_err = err;
      return base::Error();
    }
    Reply& exec = raw.back();
    if (exec.IsError()) {
      *server_err = ReplyError(exec);
    } else if (exec.IsNil()) {
      *server_err = ErrNil;  // a WATCHed key changed
    } else {
      *replies = std::move(exec.elements);
      *server_err = FirstReplyError(*replies);
    }
    return base::Error();
  });
}

std::shared_ptr<PubSub> Client::Subscribe(const std::vector<std::string>& channels) {
  auto sub = std::make_shared<PubSub>(
      [this](Deadline d, std::unique_ptr<Conn>* out) {
        if (closed_.load()) return ErrClosed;
        return Dial(d, out);
      },
      channels);
  std::lock_guard<std::mutex> lock(subs_mu_);
  std::erase_if(subs_, [](const std::weak_ptr<PubSub>& w) { return w.expired(); });
  subs_.push_back(sub);
  // Close sets closed_ before it takes subs_mu_, so either its swap picks up this subscription or
  // the flag is seen here. Testing the flag only before taking the lock would leave a gap.
  if (closed_.load()) sub->Close();
  return sub;
}

base::Error Client::Close() {
  if (closed_.exchange(true)) return base::Error();
  if (resolver_) resolver_->Close();
  pool_.Close();
  std::vector<std::weak_ptr<PubSub>> subs;
  {
    std::lock_guard<std::mutex> lock(subs_mu_);
    subs.swap(subs_);
  }
  for (auto& w : subs) {
    if (auto s = w.lock()) s->Close();
  }
  return base::Error();
}

}  // namespace norq::redis
