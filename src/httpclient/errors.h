// The errors of an outbound request, in the shapes of Go's net/http, net
// and os packages, so that callers which classify transport failures (the
// analytics retry sender) can ask what Go's callers ask: a URLError
// ("Post "<url>": cause") around the cause, which may be a dial, read or
// write OpError around the system's error ("dial tcp 127.0.0.1:9: connect:
// connection refused") or the client's own time-out. The texts are Go's.
//
// Thread-safety: the errors are immutable values.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace norq::httpclient {

// The methods of Go's net.Error: whether a failure may pass if tried again,
// and whether it is a time-out.
class TemporaryError {
 public:
  virtual bool Temporary() const = 0;

 protected:
  ~TemporaryError() = default;
};
class TimeoutError {
 public:
  virtual bool Timeout() const = 0;

 protected:
  ~TimeoutError() = default;
};

// Go's *os.SyscallError around a syscall.Errno: "connect: connection
// refused". Temporary and Timeout answer as Go's Errno does.
class SyscallError final : public base::ErrorImpl, public TemporaryError, public TimeoutError {
 public:
  SyscallError(std::string syscall, int err) : Syscall(std::move(syscall)), Errno(err) {}
  std::string Message() const override;
  bool Temporary() const override;
  bool Timeout() const override;

  std::string Syscall;
  int Errno;
};

// Go's *url.Error: "Op "URL": Err".
class URLError final : public base::ErrorImpl {
 public:
  URLError(std::string op, std::string url, base::Error err)
      : Op(std::move(op)), URL(std::move(url)), Err(std::move(err)) {}
  std::string Message() const override;
  std::vector<base::Error> Causes() const override { return {Err}; }

  std::string Op, URL;
  base::Error Err;
};

// Go's *net.OpError: "Op Net Addr: Err".
class OpError final : public base::ErrorImpl, public TemporaryError {
 public:
  OpError(std::string op, std::string net, std::string addr, base::Error err)
      : Op(std::move(op)), Net(std::move(net)), Addr(std::move(addr)), Err(std::move(err)) {}
  std::string Message() const override;
  std::vector<base::Error> Causes() const override { return {Err}; }
  // The cause's answer, as Go's OpError gives.
  bool Temporary() const override;

  std::string Op, Net, Addr;
  base::Error Err;
};

// The client's own time-out ending a request: a time-out that wraps
// base::DeadlineExceeded, as the text says.
class ClientTimeoutError final : public base::ErrorImpl,
                                 public TemporaryError,
                                 public TimeoutError {
 public:
  std::string Message() const override {
    return "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
  }
  std::vector<base::Error> Causes() const override { return {base::DeadlineExceeded}; }
  bool Timeout() const override { return true; }
  bool Temporary() const override { return true; }
};

// The operation a URLError names for a request method: Go prints the method
// with only its first letter as given ("Get", "Post").
std::string ErrorOp(const std::string& method);

}  // namespace norq::httpclient
