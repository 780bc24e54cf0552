// A request's URL as the transfer reads it: libcurl's own parser, so that
// a check of where a request goes (the gateway's refusal to send a shared
// secret in the clear) and the request itself cannot disagree about the
// host, and the form of the URL that errors show.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::httpclient {

struct Target {
  std::string scheme;  // lower-cased
  std::string host;    // as libcurl normalises it ("127.0.0.1" for "2130706433")
};

// Fails with libcurl's reason ("Bad scheme", "Malformed input to a URL
// function") when the transfer could not use url either.
base::Error ParseTarget(std::string_view url, Target* out);

// url with the password of its user part shown as "***", as Go's client
// shows a URL in its errors; url itself when it has no password.
std::string RedactedURL(const std::string& url);

}  // namespace norq::httpclient
