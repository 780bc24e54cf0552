/*
 * Sends a request until an attempt succeeds, fails for good or no further wait is allowed. Send
 * buffers the body, then turns each attempt into no failure, a retryable error or a
 * PermanentError: handleErr sorts transport errors with isErrorRetryable, and Send sorts the
 * statuses itself. Send strips the PermanentError mark before returning. Back-off state is local
 * to each Send, so concurrent calls do not affect each other's waits.
 */
#include "analytics/retry/backoff_http_retry.h"

#include <chrono>
#include <thread>

#include "base/ascii.h"
#include "base/backoff.h"
#include "base/gofmt.h"
#include "runtime/blocking_region.h"

namespace norq::analytics::retry {

namespace {

// A failure that ends the retries; Send hands back the error inside.
class PermanentError final : public base::ErrorImpl {
 public:
  explicit PermanentError(base::Error err) : Err(std::move(err)) {}
  std::string Message() const override { return Err.Message(); }
  std::vector<base::Error> Causes() const override { return {Err}; }
  base::Error Err;
};

// 15 * 60 * 10^9 ns is 9 * 10^11, too large for 32 bits, so the first factor is widened before the
// multiplication.
constexpr base::Duration kMaxElapsed{int64_t(15) * 60 * 1000000000};

std::string Quoted(const std::string& body) {
  if (body.size() <= kMaxQuotedBody) return body;
  // A 5000-byte body becomes its first 1024 bytes and "... (5000 bytes)"; one of exactly 1024
  // bytes is quoted whole.
  return body.substr(0, kMaxQuotedBody) + "... (" + std::to_string(body.size()) + " bytes)";
}

// A body that broke off fails every read, the draining one too.
void Drain(const httpclient::Response& resp, const ::norq::logger::Entry& log) {
  if (resp.body_error) log.WithError(resp.body_error).Error("Failed to read and discard resp body");
}

}  // namespace

httpclient::Options SenderHTTPOptions(base::Duration timeout, httpclient::TLSOptions tls) {
  httpclient::Options o;
  o.timeout = timeout;
  // Attempts made inside the client would multiply with the retries of Send.
  o.max_attempts = 1;
  o.tls = std::move(tls);
  o.net_errors = true;
  o.late_body_errors = true;
  return o;
}

BackoffHTTPRetry::BackoffHTTPRetry(::norq::logger::Entry logger,
                                   std::shared_ptr<const httpclient::Client> httpclient,
                                   std::string errMsg, uint64_t maxRetries)
    : logger_(std::move(logger)),
      httpclient_(std::move(httpclient)),
      errMsg_(std::move(errMsg)),
      maxRetries_(maxRetries),
      sleep_([](base::Duration d) {
        runtime::BlockingRegion region;
        std::this_thread::sleep_for(std::chrono::nanoseconds(d.Nanoseconds()));
      }) {}

std::unique_ptr<BackoffHTTPRetry> NewBackoffRetry(std::string errMsg, uint64_t maxRetries,
                                                  std::shared_ptr<const httpclient::Client> client,
                                                  ::norq::logger::Entry logger) {
  return std::make_unique<BackoffHTTPRetry>(std::move(logger), std::move(client), std::move(errMsg),
                                            maxRetries);
}

bool isErrorRetryable(const base::Error& err) {
  // Also ends the recursion below when a URLError or OpError has no cause.
  if (!err) return false;
  if (const auto* c = base::As<conError>(err); c && c->ConnectionError()) return true;
  if (err.Message().find("connection reset") != std::string::npos) return true;
  if (const auto* u = base::As<httpclient::URLError>(err)) {
    if (u->Message().find("connection refused") != std::string::npos) return true;
    // Returning here skips the later checks for the URLError itself; its cause goes through all of
    // them instead. A wrapped time-out is thus found one level down, and a failed dial by its
    // OpError.
    return isErrorRetryable(u->Err);
  }
  if (const auto* op = base::As<httpclient::OpError>(err)) {
    if (base::EqualFoldASCII(op->Op, "dial") || op->Temporary()) return true;
    return isErrorRetryable(op->Err);
  }
  if (const auto* t = base::As<tempError>(err); t && t->Temporary()) return true;
  if (const auto* t = base::As<timeoutError>(err); t && t->Timeout()) return true;
  return false;
}

// Expects an error that is set: an empty one counts as not retryable and would be wrapped like a
// failure.
base::Error handleErr(const base::Error& err) {
  if (isErrorRetryable(err)) return err;
  return base::Error::From<PermanentError>(err);
}

base::Error BackoffHTTPRetry::Send(Request& req) const {
  std::string buffered;
  if (req.Body) {
    // Reading the whole body before the first attempt means that an unreadable one costs no
    // request and that every attempt can send the same bytes.
    if (base::Error err = req.Body->ReadAll(&buffered)) {
      logger_.WithError(err).Error("Failed to read req body");
      return err;
    }
    req.Body->Close();
  }

  // Before randomising, the waits are 500, 750 and 1125 ms; the factor 0.5 puts the first between
  // 250 and 750 ms. The 15-minute limit is applied in the loop, through kMaxElapsed.
  base::ExponentialBackOff backoff({.InitialInterval = base::Duration(500 * 1000000),
                                    .MaxInterval = base::Duration(int64_t(60) * 1000000000),
                                    .MaxElapsedTime = base::Duration(0),
                                    .RandomizationFactor = 0.5,
                                    .Multiplier = 1.5});
  const auto start = std::chrono::steady_clock::now();
  uint64_t waits = 0;
  const httpclient::Request attempt{req.Method, req.URL, req.Header, buffered};
  for (;;) {
    httpclient::Response resp;
    const auto t0 = std::chrono::steady_clock::now();
    base::Error err = httpclient_->Do(req.Context, attempt, &resp);
    base::Duration took(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
            .count());
    logger_.Debugf("Req %s took %s", req.URL, took);

    // Stays empty for a 200, even one whose body broke off; Drain then logs the broken body and
    // Send reports success.
    base::Error failure;
    if (err) {
      failure = handleErr(err);
    } else if (resp.status != 200) {
      // A body that broke off is retried whatever the status, since its error is not marked
      // permanent.
      if (resp.body_error) {
        logger_.WithError(resp.body_error).Error("Failed to read resp body");
        failure = resp.body_error;
      } else {
        failure =
            base::Errorf("got status code %d and response '%s'", resp.status, Quoted(resp.body));
        // 429 and 503 keep the plain error and are retried; 201, 302 and 404 are marked permanent.
        if (resp.status < 500 && resp.status != 429) {
          failure = base::Error::From<PermanentError>(failure);
        }
      }
    }
    if (!err) Drain(resp, logger_);
    if (!failure) return {};
    if (const auto* p = dynamic_cast<const PermanentError*>(failure.Impl())) return p->Err;

    std::optional<base::Duration> wait;
    // maxRetries_ counts waits, not attempts: 3 allows four requests, 0 just one.
    if (waits < maxRetries_) wait = backoff.NextBackOff();
    if (wait) {
      auto elapsed = std::chrono::steady_clock::now() - start;
      // The coming wait counts too: 14 min 50 s after the start, a 20 s wait would end past 15
      // minutes, so Send gives up now instead of sleeping first.
      if (elapsed + std::chrono::nanoseconds(wait->Nanoseconds()) >
          std::chrono::nanoseconds(kMaxElapsed.Nanoseconds())) {
        wait.reset();
      }
    }
    if (!wait) return failure;
    ++waits;
    logger_.WithError(failure).Warnf("%s retrying in %s", errMsg_, *wait);
    sleep_(*wait);
  }
}

}  // namespace norq::analytics::retry
