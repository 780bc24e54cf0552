/*
 * Finds the master's address by asking one sentinel after another, and runs a background
 * subscription that reports master switches. A successful MasterAddr starts the watcher thread,
 * which opens its connections through DialSentinel. mu_ guards the sentinel order, the callback,
 * the subscription, the thread handle and the closed flag; it is released before network calls and
 * before the join. Close ends the subscription first, so that the watcher's Receive returns and
 * the thread can be joined.
 */
#include "redis/sentinel.h"

#include <algorithm>

#include "redis/conn.h"
#include "redis/errors.h"

namespace norq::redis {

SentinelResolver::SentinelResolver(SentinelOptions sentinel, const Options& conn)
    : master_name_(std::move(sentinel.master_name)),
      sentinels_(std::move(sentinel.sentinel_addrs)) {
  // Only time-outs and TLS come from the client's options; the credentials are the sentinels' own.
  Options o;
  o.username = std::move(sentinel.sentinel_username);
  o.password = std::move(sentinel.sentinel_password);
  o.dial_timeout = conn.dial_timeout;
  o.read_timeout = conn.read_timeout;
  o.write_timeout = conn.write_timeout;
  o.tls = conn.tls;
  conn_opts_ = std::make_shared<const Options>(std::move(o));
}

base::Error SentinelResolver::Ask(const std::string& sentinel, Deadline deadline,
                                  std::string* addr) {
  std::unique_ptr<Conn> conn;
  if (base::Error err = Conn::Open(conn_opts_, sentinel, deadline, &conn)) return err;
  Reply r;
  if (base::Error err =
          conn->Do({"SENTINEL", "get-master-addr-by-name", master_name_}, deadline, &r)) {
    return err;
  }
  if (base::Error err = ReplyError(r)) return err;
  // An unknown master yields a nil reply, not an error reply, so it passes ReplyError and is
  // caught by this shape check.
  if (!r.IsArray() || r.elements.size() != 2) {
    return base::New("redis: sentinel " + sentinel + " knows no master named " + master_name_);
  }
  // An IPv6 host needs brackets before the port is added: "::1" and "6379" become "[::1]:6379".
  const std::string& host = r.elements[0].str;
  const std::string& port = r.elements[1].str;
  *addr = host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
  return base::Error();
}

base::Error SentinelResolver::MasterAddr(Deadline deadline, std::string* addr) {
  std::vector<std::string> order;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Works on a copy, as Ask may block on the network and must not hold mu_.
    order = sentinels_;
  }
  std::vector<base::Error> errs;
  for (const std::string& s : order) {
    base::Error err = Ask(s, deadline, addr);
    if (!err) {
      std::lock_guard<std::mutex> lock(mu_);
      // Searched again because another lookup may have reordered the list meanwhile. The rotation
      // keeps the others in order: a, b, c becomes c, a, b when c answered.
      auto it = std::find(sentinels_.begin(), sentinels_.end(), s);
      if (it != sentinels_.end()) std::rotate(sentinels_.begin(), it, it + 1);
      StartWatcherLocked();
      return base::Error();
    }
    errs.push_back(err);
  }
  // The general message goes first, followed by each sentinel's own error in the order asked.
  errs.insert(errs.begin(), base::New(std::string(kSentinelsUnreachable)));
  return base::Join(errs);
}

SentinelResolver::~SentinelResolver() { Close(); }

base::Error SentinelResolver::DialSentinel(Deadline deadline, std::unique_ptr<Conn>* out) {
  std::vector<std::string> order;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return ErrClosed;
    order = sentinels_;
  }
  base::Error last = base::New(std::string(kSentinelsUnreachable));
  for (const std::string& s : order) {
    last = Conn::Open(conn_opts_, s, deadline, out);
    if (!last) return base::Error();
  }
  return last;
}

void SentinelResolver::Watch(std::function<void()> on_switch) {
  std::lock_guard<std::mutex> lock(mu_);
  on_switch_ = std::move(on_switch);
}

// The caller holds mu_. Without a callback nothing starts, and each later successful lookup tries
// again; a running watcher keeps the callback it was started with.
void SentinelResolver::StartWatcherLocked() {
  if (closed_ || watcher_.joinable() || !on_switch_) return;
  // Started with the first master lookup, not at construction, so that a
  // client touches no server before its first command.
  watcher_ = std::thread([this, fn = on_switch_] { WatchLoop(fn); });
}

void SentinelResolver::WatchLoop(std::function<void()> on_switch) {
  // "+switch-master <name> <old ip> <old port> <new ip> <new port>"
  const std::string prefix = master_name_ + " ";
  auto events = std::make_shared<PubSub>(
      [this](Deadline d, std::unique_ptr<Conn>* out) { return DialSentinel(d, out); },
      std::vector<std::string>{std::string(kSwitchMasterChannel)});
  bool closed;
  {
    // Pairs with Close: either Close finds events_ and closes it, or this thread sees closed_ and
    // closes the subscription itself.
    std::lock_guard<std::mutex> lock(mu_);
    closed = closed_;
    if (!closed) events_ = events;
  }
  // Closed outside mu_: the subscription takes its own lock, under which
  // its dials take mu_.
  if (closed) {
    events->Close();
    return;
  }
  for (;;) {
    PubSubMessage m;
    base::Error err = events->Receive(kNoDeadline, &m);
    if (err == ErrClosed) return;
    if (err) {
      // The sentinel went away; the subscription dials the next one.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // The space ending the prefix keeps master "a" from matching events of "ab". The callback runs
    // on this thread, so it must not call Close, which joins it.
    if (m.kind == PubSubMessage::Kind::kMessage && m.payload.rfind(prefix, 0) == 0) on_switch();
  }
}

void SentinelResolver::Close() {
  std::shared_ptr<PubSub> events;
  std::thread watcher;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    closed_ = true;
    events = events_;
    // Moved out so that the join happens without mu_, which the watcher may still need to finish.
    watcher = std::move(watcher_);
  }
  if (events) events->Close();
  if (watcher.joinable()) watcher.join();
}

std::shared_ptr<Client> NewFailoverClient(Options opts, SentinelOptions sentinel) {
  auto resolver = std::make_shared<SentinelResolver>(std::move(sentinel), opts);
  opts.addr = std::string(kFailoverClientName);
  return std::make_shared<Client>(std::move(opts), std::move(resolver));
}

}  // namespace norq::redis
