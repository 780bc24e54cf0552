/*
 * Bounds each phase of a running transfer and collects the head of its answer. The progress
 * callback asks libcurl's timers which phase the attempt is in, compares the time spent with that
 * phase's option, and records the phase in the watch before it aborts. The header callback writes
 * to the same watch, and its first line ends the wait for an answer. The recorded phase can then
 * be put into words.
 */
#include "httpclient/transfer_watch.h"

#include "base/ascii.h"
#include "neturl/url.h"

namespace norq::httpclient {

namespace {

std::string TrimHeaderSpace(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // Blank input must leave here: substr would throw on npos.
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

bool Over(TransferWatch::Clock::duration d, base::Duration bound) {
  // A bound of zero or less is off, and a time equal to the bound still passes.
  return bound > base::Duration() && d > std::chrono::nanoseconds(bound.Nanoseconds());
}

// libcurl records the connect time of a TLS connection only once TLS is
// up, but names the peer's port as soon as TCP is.
TransferWatch::Limit PhaseLimit(const TransferWatch& w) {
  curl_off_t connect = 0, app = 0, pre = 0;
  long port = 0;
  curl_easy_getinfo(w.h, CURLINFO_CONNECT_TIME_T, &connect);
  curl_easy_getinfo(w.h, CURLINFO_APPCONNECT_TIME_T, &app);
  curl_easy_getinfo(w.h, CURLINFO_PRETRANSFER_TIME_T, &pre);
  curl_easy_getinfo(w.h, CURLINFO_PRIMARY_PORT, &port);
  // Tested first because a reused connection may report no connect or TLS time of its own, yet is
  // past both phases.
  if (pre > 0) return TransferWatch::Limit::kNone;
  if (connect == 0 && port == 0) return TransferWatch::Limit::kDial;
  if (w.https && app == 0) return TransferWatch::Limit::kTLS;
  return TransferWatch::Limit::kNone;
}

size_t CollectHeader(char* data, size_t size, size_t n, void* user) {
  auto* watch = static_cast<TransferWatch*>(user);
  watch->header_seen = true;
  Headers* headers = watch->headers;
  // libcurl's data has no terminating zero, so the length comes from size * n.
  std::string_view line(data, size * n);
  // A status line starts a new response (after "100 Continue" or an
  // interim answer): only the last response's headers count.
  if (line.substr(0, 5) == "HTTP/") {
    headers->clear();
    watch->head_done = false;
  } else if (line == "\r\n" || line == "\n") {
    watch->head_done = true;
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers->emplace_back(base::ToLowerASCII(TrimHeaderSpace(line.substr(0, colon))),
                          TrimHeaderSpace(line.substr(colon + 1)));
  }
  // Any other count would make libcurl fail the transfer.
  return size * n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* w = static_cast<TransferWatch*>(user);
  // A nonzero return aborts the transfer; hit stays kNone here, which tells an ended context from
  // an overstayed phase.
  if (w->ctx->IsDone()) return 1;
  const Options& o = *w->options;
  const TransferWatch::Clock::time_point now = TransferWatch::Clock::now();
  curl_off_t pre = 0;
  curl_easy_getinfo(w->h, CURLINFO_PRETRANSFER_TIME_T, &pre);
  if (pre == 0) {
    // Still connecting; a reused connection skips this phase.
    const TransferWatch::Limit phase = PhaseLimit(*w);
    // The TLS clock starts at the first callback that sees this phase, so time spent dialling
    // doesn't count against the handshake.
    if (phase == TransferWatch::Limit::kTLS && w->connected == TransferWatch::Clock::time_point{}) {
      w->connected = now;
    }
    if ((phase == TransferWatch::Limit::kDial && Over(now - w->start, o.dial_timeout)) ||
        (phase == TransferWatch::Limit::kTLS &&
         Over(now - w->connected, o.tls_handshake_timeout))) {
      w->hit = phase;
      return 1;
    }
    return 0;
  }
  // The answer's clock waits until the whole body is sent, so a slow upload isn't taken for a slow
  // server.
  if (w->header_seen || ulnow < w->upload) return 0;
  if (w->written == TransferWatch::Clock::time_point{}) w->written = now;
  if (Over(now - w->written, o.response_header_timeout)) {
    w->hit = TransferWatch::Limit::kHeader;
    return 1;
  }
  return 0;
}

std::string LimitText(TransferWatch::Limit limit, const std::string& url) {
  switch (limit) {
    case TransferWatch::Limit::kDial: {
      neturl::URL u;
      std::string host = neturl::ParseURL(url, &u) ? url : u.Host;
      // A port is added only where none is given: "[::1]" has colons but ends in "]", so https
      // makes it "[::1]:443", while "a:8080" stays.
      if (host.find(':') == std::string::npos || host.back() == ']') {
        host += u.Scheme == "https" ? ":443" : ":80";
      }
      return "dial tcp " + host + ": i/o timeout";
    }
    case TransferWatch::Limit::kTLS:
      return "net/http: TLS handshake timeout";
    case TransferWatch::Limit::kHeader:
      return "net/http: timeout awaiting response headers";
    case TransferWatch::Limit::kNone:
      break;
  }
  return "";
}

}  // namespace norq::httpclient
