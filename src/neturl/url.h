// URL parsing with the rules and error texts of Go's net/url Parse, for
// the settings checks that must accept and refuse what Go accepts and
// refuses: a text without a scheme is a path, not an error.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::neturl {

struct URL {
  std::string Scheme;       // lower-cased
  std::string User;         // userinfo before "@", as written
  std::string Host;         // host with port, as written
  std::string Path;         // as written (not unescaped)
  std::string RawQuery;     // after "?"
  bool ForceQuery = false;  // a "?" with nothing after it
  std::string Fragment;

  // Host without its port (and without the brackets of an IPv6 address).
  std::string Hostname() const;
  std::string Port() const;
};

// `parse "<text>": <reason>` on failure.
base::Error ParseURL(std::string_view text, URL* out);

}  // namespace norq::neturl
