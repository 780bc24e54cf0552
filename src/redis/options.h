// The settings of a client and of each connection it opens.
//
// Thread-safety: a plain value, read by the client after construction only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/duration.h"
#include "base/error.h"
#include "redis/tls_config.h"

namespace norq::redis {

// Asked for the user name and password each time a connection is opened; an
// error fails that connection only.
using CredentialsFunc = std::function<base::Error(std::string* username, std::string* password)>;

struct Options {
  // "host:port" of the server (single-node clients and cluster nodes).
  std::string addr = "127.0.0.1:6379";
  std::string username;
  std::string password;
  // When set, replaces username and password.
  CredentialsFunc credentials;
  int db = 0;

  base::Duration dial_timeout = base::kSecond * 5;
  base::Duration read_timeout = base::kSecond * 3;
  base::Duration write_timeout = base::kSecond * 3;
  // A pooled connection idle for longer is closed instead of reused; zero
  // keeps idle connections forever.
  base::Duration conn_max_idle_time = base::kMinute * 30;
  // At most this many connections per server, in use or idle.
  int pool_size = 10;
  // How long a command waits for a free connection; zero means the read
  // time-out plus one second.
  base::Duration pool_timeout;

  // Attempts after the first for a command whose connection broke (or whose
  // server answered LOADING, READONLY, TRYAGAIN, CLUSTERDOWN or MASTERDOWN),
  // with a back-off doubling from min to max between attempts. Negative
  // disables retries.
  int max_retries = 3;
  base::Duration min_retry_backoff = base::kMillisecond * 8;
  base::Duration max_retry_backoff = base::kMillisecond * 512;

  // Run on every new connection once it is authenticated; an error fails it.
  std::function<base::Error()> on_connect;

  // TLS for every connection when set.
  std::shared_ptr<const TLSContext> tls;
};

}  // namespace norq::redis
