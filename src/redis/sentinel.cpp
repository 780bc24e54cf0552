#include "redis/sentinel.h"

#include <algorithm>

#include "redis/conn.h"
#include "redis/errors.h"

namespace norq::redis {

SentinelResolver::SentinelResolver(SentinelOptions sentinel, const Options& conn)
    : master_name_(std::move(sentinel.master_name)), sentinels_(std::move(sentinel.sentinel_addrs)) {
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
  if (!r.IsArray() || r.elements.size() != 2) {
    return base::New("redis: sentinel " + sentinel + " knows no master named " + master_name_);
  }
  const std::string& host = r.elements[0].str;
  const std::string& port = r.elements[1].str;
  *addr = host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
  return base::Error();
}

base::Error SentinelResolver::MasterAddr(Deadline deadline, std::string* addr) {
  std::vector<std::string> order;
  {
    std::lock_guard<std::mutex> lock(mu_);
    order = sentinels_;
  }
  std::vector<base::Error> errs;
  for (const std::string& s : order) {
    base::Error err = Ask(s, deadline, addr);
    if (!err) {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = std::find(sentinels_.begin(), sentinels_.end(), s);
      if (it != sentinels_.end()) std::rotate(sentinels_.begin(), it, it + 1);
      return base::Error();
    }
    errs.push_back(err);
  }
  errs.insert(errs.begin(), base::New(std::string(kSentinelsUnreachable)));
  return base::Join(errs);
}

std::shared_ptr<Client> NewFailoverClient(Options opts, SentinelOptions sentinel) {
  auto resolver = std::make_shared<SentinelResolver>(std::move(sentinel), opts);
  opts.addr = std::string(kFailoverClientName);
  return std::make_shared<Client>(std::move(opts), std::move(resolver));
}

}  // namespace norq::redis
