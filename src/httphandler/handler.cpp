/*
 * Looks up headers and query parameters for handlers and builds their plain-text error answers.
 */
#include "httphandler/handler.h"

#include <strings.h>

namespace norq::httphandler {

std::string Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Equal sizes are required first, or "Accept" would match "Accept-Encoding"; they also bound
    // the comparison, as a string_view needn't end in a zero.
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  }
  return "";
}

std::string Request::Query(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? "" : it->second;
}

Response Error(std::string_view text, int status) {
  Response r;
  r.status = status;
  r.content_type = kContentTypeText;
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.body = std::string(text) + "\n";
  return r;
}

}  // namespace norq::httphandler
