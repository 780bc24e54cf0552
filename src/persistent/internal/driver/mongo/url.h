// The normalisation of a MongoDB connection string: the official client
// wants user names and passwords percent-encoded, while configurations
// often hold them raw, so the string is taken apart and built again.
//
// Thread-safety: pure functions; reentrant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace norq::persistent::internal::driver::mongo {

struct urlOptions {
  std::string key;
  std::string val;
};

struct urlInfo {
  std::vector<std::string> addrs;
  std::string user;
  std::string pass;
  std::string db;
  std::vector<urlOptions> options;
};

// Parses s ("mongodb://" or "mongodb+srv://"; options after "?" separated
// by "&" or ";"), and gives the normalised string and the parsed parts.
base::Error parseURL(std::string_view s, std::string* normalised, urlInfo* info);

// Go's url.QueryEscape and url.QueryUnescape.
std::string QueryEscape(std::string_view s);
bool QueryUnescape(std::string_view s, std::string* out);

}  // namespace norq::persistent::internal::driver::mongo
