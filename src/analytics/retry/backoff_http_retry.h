// BackoffHTTPRetry: sends one HTTP request with retries under an
// exponential back-off (first wait about 0.5 s, growing by half up to 60 s,
// randomised by half, at most maxRetries waits and 15 minutes in all). The
// request body is read once and replayed on every attempt. Server errors
// (500 and above), throttling (429), refused, reset and failed connections
// and time-outs are retried; other statuses and transport failures are
// final. Each attempt is logged at debug level, each retry at warning
// level.
//
// Status errors quote at most the first 1 KiB of the response body, so a
// large error page never ends up whole in an error text or a log line.
//
// Thread-safety: a sender holds no mutable state and its HTTP client is
// immutable; Send may run on several threads at once. Send blocks through
// all attempts and waits (each wait inside a BlockingRegion).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "analytics/retry/request.h"
#include "base/duration.h"
#include "base/error.h"
#include "httpclient/client.h"
#include "httpclient/errors.h"
#include "logger/entry.h"

namespace norq::analytics::retry {

// The most bytes of a response body that a status error quotes.
inline constexpr size_t kMaxQuotedBody = 1024;

// The three questions the sender asks of an error (or of an error it
// wraps). Go asks any error that has the method; here the errors of the
// HTTP client declare the two they answer.
class conError {
 public:
  virtual bool ConnectionError() const = 0;

 protected:
  ~conError() = default;
};
using tempError = httpclient::TemporaryError;
using timeoutError = httpclient::TimeoutError;

// The options of the HTTP client that a sender sends with: one attempt
// each (the sender retries), bounded by timeout (zero: none), failures in
// the shapes the sender classifies, and a body that breaks after the head
// read as a failed body read.
httpclient::Options SenderHTTPOptions(base::Duration timeout, httpclient::TLSOptions tls = {});

class BackoffHTTPRetry {
 public:
  BackoffHTTPRetry(::norq::logger::Entry logger,
                   std::shared_ptr<const httpclient::Client> httpclient, std::string errMsg,
                   uint64_t maxRetries);

  // Sends req until an attempt gets status 200 (no error), a final failure
  // (its error) or the back-off ends (the last failure). req's body is
  // consumed and closed.
  base::Error Send(Request& req) const;

  // Test seam: how the sender waits between attempts.
  void SetSleepForTesting(std::function<void(base::Duration)> sleep) { sleep_ = std::move(sleep); }

 private:
  ::norq::logger::Entry logger_;
  std::shared_ptr<const httpclient::Client> httpclient_;
  std::string errMsg_;
  uint64_t maxRetries_;
  std::function<void(base::Duration)> sleep_;
};

std::unique_ptr<BackoffHTTPRetry> NewBackoffRetry(std::string errMsg, uint64_t maxRetries,
                                                  std::shared_ptr<const httpclient::Client> client,
                                                  ::norq::logger::Entry logger);

// The error itself when it is retryable, otherwise the error marked final.
base::Error handleErr(const base::Error& err);

// Whether a transport error is worth another attempt.
bool isErrorRetryable(const base::Error& err);

}  // namespace norq::analytics::retry
