// TransferWatch: what the callbacks of one attempt of the client watch
// while libcurl runs it: the context, the bounds of the connecting, TLS and
// answer phases, and the answer's head as it comes. libcurl bounds only the
// whole transfer and the connecting and TLS phases together, so the
// progress callback tells the phases apart and ends an attempt that
// overstays one; the client then names the phase as Go's net/http does.
//
// For the client's own use (client.cpp). Thread-safety: a watch belongs to
// the one attempt that runs its transfer.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>

#include "base/context.h"
#include "httpclient/client.h"

namespace norq::httpclient {

struct TransferWatch {
  enum class Limit { kNone, kDial, kTLS, kHeader };
  using Clock = std::chrono::steady_clock;

  const base::Context* ctx;
  const Options* options;
  CURL* h;
  Headers* headers;
  bool https = false;
  curl_off_t upload = 0;  // the request body's size
  Clock::time_point start = Clock::now();
  Clock::time_point connected{};  // when TCP was seen connected (TLS)
  Clock::time_point written{};    // when the request was seen written
  bool header_seen = false;
  bool head_done = false;  // the final answer's head is complete
  Limit hit = Limit::kNone;
};

// Whether d is over a bound that is set.
bool Over(TransferWatch::Clock::duration d, base::Duration bound);

// The phase an attempt is in, by what libcurl knows of it: not yet
// connected, connected without TLS, or past both (none).
TransferWatch::Limit PhaseLimit(const TransferWatch& w);

// libcurl's header and progress callbacks; user is the TransferWatch.
size_t CollectHeader(char* data, size_t size, size_t n, void* user);
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);

// The cause of an attempt that a phase bound ended, in Go's words.
std::string LimitText(TransferWatch::Limit limit, const std::string& url);

}  // namespace norq::httpclient
