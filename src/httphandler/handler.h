// The HTTP request and answer that the administrative routes see, kept
// apart from the server that parses and writes them, so that the health
// library, the configuration viewer and the node registry can answer
// without pulling an HTTP stack into their translation units.
//
// Header names are compared without regard to case, as HTTP wants; the
// query holds each parameter's first value, decoded.
//
// Thread-safety: plain values; a Handler may be called from several
// threads at once unless its maker says otherwise.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norq::httphandler {

struct Request {
  std::string method;
  std::string path;  // decoded, without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::map<std::string, std::string> query;
  // The write time-out of the server that serves the request (0: none),
  // which a handler that answers slowly must stay within.
  std::chrono::nanoseconds write_timeout{0};

  // The first value of the header name (any case), or "".
  std::string Header(std::string_view name) const;
  // The first value of the query parameter, or "".
  std::string Query(const std::string& name) const;
};

struct Response {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using Handler = std::function<Response(const Request&)>;

inline constexpr char kContentTypeJSON[] = "application/json";
inline constexpr char kContentTypeText[] = "text/plain; charset=utf-8";

// The answer of Go's http.Error: the text and a line end, as plain text,
// with the no-sniff header.
Response Error(std::string_view text, int status);

}  // namespace norq::httphandler
