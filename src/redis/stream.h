// A byte stream to one server: TCP, optionally TLS, with deadlines.
//
// The socket is non-blocking underneath and every read, write and handshake
// waits with poll until its deadline, so no call can hang on a silent peer.
// TCP keep-alive is on for every stream, so that idle connections keep
// their place in NAT and load-balancer tables and a vanished peer ends the
// connection even while nothing is being read.
// Errors are NetError values; after one the stream is broken and must be
// closed, never used again.
//
// Thread-safety: one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "redis/deadline.h"
#include "redis/tls_config.h"

namespace norq::redis {

class Stream {
 public:
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Connects to addr ("host:port", "[v6]:port") and, with tls, completes the
  // handshake verifying the server unless the context says otherwise.
  static base::Error Dial(const std::string& addr, Deadline deadline, const TLSContext* tls,
                          std::unique_ptr<Stream>* out);

  base::Error WriteAll(std::string_view data, Deadline deadline);
  // Appends at least one byte to *buf, or fails (a closed peer included).
  base::Error ReadSome(std::string* buf, Deadline deadline);

  // Ends the connection in both directions; safe from another thread while
  // one blocks in ReadSome, which then fails.
  void Shutdown();

  const std::string& Addr() const { return addr_; }

 private:
  Stream(int fd, std::string addr) : fd_(fd), addr_(std::move(addr)) {}
  base::Error Handshake(const TLSContext& tls, const std::string& host, Deadline deadline);
  base::Error Wait(short events, Deadline deadline, const char* op);
  base::Error SSLWait(int ret, Deadline deadline, const char* op);

  int fd_;
  std::string addr_;
  SSL* ssl_ = nullptr;
};

// Splits "host:port" (brackets around an IPv6 host allowed).
bool SplitHostPort(std::string_view addr, std::string* host, std::string* port);

}  // namespace norq::redis
