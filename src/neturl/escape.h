// Percent-encoding of URL parts and form bodies, as the cloud services'
// request signing and query strings need them (RFC 3986: every byte but
// the unreserved ones is escaped, a space as "%20", never "+").
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norq::neturl {

// With keep_slash, "/" stays as well (a path).
std::string PercentEncode(std::string_view s, bool keep_slash = false);
// An application/x-www-form-urlencoded body or query from name/value pairs,
// in the given order.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace norq::neturl
