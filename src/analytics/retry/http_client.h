// The HTTP client under the analytics retry sender: a request with a body
// that can be read once, a response whose body is read after the status
// arrived, the client interface, and its libcurl implementation.
//
// Transport failures read as Go's net/http client reports them, so that
// the retry sender can tell them apart: a URLError ("Post "<url>": cause")
// around a dial or I/O OpError ("dial tcp 127.0.0.1:9: connect: connection
// refused"), a timeout, or the context's error when the request's context
// ended.
//
// Thread-safety: CurlHTTPClient is immutable; Do may run on any number of
// threads at once (one curl handle per call). Requests, bodies and
// responses belong to one caller.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"

namespace norq::analytics::retry {

// A body read once, to the end.
class Body {
 public:
  virtual ~Body() = default;
  virtual base::Error ReadAll(std::string* out) = 0;
  virtual void Close() {}
};

// A body over bytes in memory; a read after the first gives nothing.
class BytesBody : public Body {
 public:
  explicit BytesBody(std::string data) : data_(std::move(data)) {}
  base::Error ReadAll(std::string* out) override;

 private:
  std::string data_;
  bool read_ = false;
};

struct Request {
  std::string Method = "GET";
  std::string URL;
  std::vector<std::pair<std::string, std::string>> Header;
  // Null for a request without a body.
  std::shared_ptr<retry::Body> Body;
  base::Context Context = base::Background();
};

struct Response {
  long StatusCode = 0;
  std::shared_ptr<retry::Body> Body;
};

class HTTPClient {
 public:
  virtual ~HTTPClient() = default;
  // A response for any status the server answers with; an error when the
  // server could not be reached or gave no answer.
  virtual base::Error Do(const Request& req, Response* resp) const = 0;
};

// The three questions the retry sender asks of an error (or of an error it
// wraps).
class conError {
 public:
  virtual bool ConnectionError() const = 0;

 protected:
  ~conError() = default;
};
class tempError {
 public:
  virtual bool Temporary() const = 0;

 protected:
  ~tempError() = default;
};
class timeoutError {
 public:
  virtual bool Timeout() const = 0;

 protected:
  ~timeoutError() = default;
};

// Go's *os.SyscallError around a syscall.Errno: "connect: connection
// refused". Temporary and Timeout answer as Go's Errno does.
class SyscallError final : public base::ErrorImpl, public tempError, public timeoutError {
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
class OpError final : public base::ErrorImpl, public tempError {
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

// The client's own time-out, which answers Timeout() with true.
class TimeoutError final : public base::ErrorImpl, public tempError, public timeoutError {
 public:
  std::string Message() const override {
    return "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
  }
  bool Timeout() const override { return true; }
  bool Temporary() const override { return true; }
};

// The client side of TLS: a CA file in place of the system's trust, a
// client certificate and its key (PEM files), the name the server's
// certificate must carry when it differs from the URL's host (sent as SNI
// too; the Host header stays the URL's), and no verification at all.
struct CurlTLSOptions {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
  std::string server_name;
  bool insecure_skip_verify = false;
};

class CurlHTTPClient : public HTTPClient {
 public:
  // timeout bounds each request; zero means no bound of its own.
  explicit CurlHTTPClient(base::Duration timeout = base::Duration(0), CurlTLSOptions tls = {})
      : timeout_(timeout), tls_(std::move(tls)) {}
  base::Error Do(const Request& req, Response* resp) const override;

 private:
  base::Duration timeout_;
  CurlTLSOptions tls_;
};

}  // namespace norq::analytics::retry
