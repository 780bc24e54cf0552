// The client's error values.
//
// ErrNil ("redis: nil") stands for a nil reply where a value was asked for;
// ErrClosed ("redis: client is closed") for any use of a closed client, pool
// or subscription. A server's error reply is a ServerError that keeps the
// server's text unchanged; transport failures are NetError values, so callers
// can tell a broken connection (discarded, may be retried on a fresh one)
// from an answer the server gave.
//
// Thread-safety: the sentinels are immutable and safe to share.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::redis {

extern const base::Error ErrNil;
extern const base::Error ErrClosed;
// Every pooled connection was busy until the wait for one ran out.
extern const base::Error ErrPoolTimeout;

inline constexpr std::string_view kNilText = "redis: nil";
inline constexpr std::string_view kClosedText = "redis: client is closed";
inline constexpr std::string_view kPoolTimeoutText = "redis: connection pool timeout";

// An error reply of the server, text as the server sent it ("ERR ...",
// "MOVED 3999 127.0.0.1:6381", "WRONGTYPE ...").
class ServerError final : public base::ErrorImpl {
 public:
  explicit ServerError(std::string text) : text_(std::move(text)) {}
  std::string Message() const override { return text_; }
  const std::string& Text() const { return text_; }
  // The first word of the text ("ERR", "MOVED", "READONLY").
  std::string_view Kind() const;

 private:
  std::string text_;
};

// A failure of the connection itself: dial, read, write, TLS, protocol.
class NetError final : public base::ErrorImpl {
 public:
  NetError(std::string text, bool timeout) : text_(std::move(text)), timeout_(timeout) {}
  std::string Message() const override { return text_; }
  // The deadline of the operation passed before it completed.
  bool Timeout() const { return timeout_; }

 private:
  std::string text_;
  bool timeout_;
};

base::Error MakeNetError(std::string text, bool timeout = false);

// Whether err is (or wraps) a NetError, and whether that was a time-out.
bool IsNetError(const base::Error& err);
bool IsTimeout(const base::Error& err);

}  // namespace norq::redis
