// CustomListener: the RPC server's TCP listener with a limit on
// simultaneous connections (refused ones are counted, not reported to the
// server), TCP keep-alive and optional TLS.
//
// Thread-safety: set the fields, then Init once, before the server starts
// accepting. Accept runs on the server's accept task; TakeRejectedConnections
// and ActiveConnections may be called from any thread (the counts change
// only atomically); Close from any thread.
#pragma once

#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "quobe/transport/listener.h"

namespace norq::quobe::transport {

inline constexpr char kListenerNotReady[] = "Listener is not ready";

class CustomListener : public Listener {
 public:
  // keep_alive is the TCP keep-alive period of accepted connections.
  explicit CustomListener(std::chrono::seconds keep_alive = std::chrono::seconds(5));
  ~CustomListener() override;
  CustomListener(const CustomListener&) = delete;
  CustomListener& operator=(const CustomListener&) = delete;

  // When set, every accepted connection is served over TLS with it.
  std::shared_ptr<SSL_CTX> TLSConfig;
  // Limit of simultaneous connections; 0 or less means no limit.
  int MaxConnections = 0;

  base::Error Init(const std::string& address) override;
  void Accept(AcceptHandler done) override;
  base::Error Close() override;

  // The count of connections refused at the limit since the last call, which
  // is reset to 0.
  int64_t TakeRejectedConnections();
  // Connections that hold a slot now.
  int64_t ActiveConnections() const;
  // The local address ("ip:port") once Init succeeded.
  std::optional<std::string> ListenAddr() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace norq::quobe::transport
