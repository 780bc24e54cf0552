// ParseServerUrl: turns a gateway URL whose path segments may be braced
// variables with an optional pattern ("/api/{id:[0-9]+}") into an OpenAPI
// server URL whose braced segments hold only the name ("/api/{id}"), with
// one server variable per name.
//
// Each variable's default is "pathParam" followed by its position among the
// URL's variables (pathParam1, pathParam2, ...): a server variable needs a
// default, and the pattern has no single value to offer.
//
// Thread-safety: reentrant.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "openapi3/server.h"
#include "reflect/describe.h"

namespace norq::internal::oasutil {

extern const base::Error ErrParse;                 // "failed to parse"
extern const base::Error ErrEmptyVariableName;     // "empty variable name"
extern const base::Error ErrVariableCollision;     // "variable collision"
extern const base::Error ErrUnexpectedCurlyBrace;  // "unexpected closing curly brace"
extern const base::Error ErrInvalidVariableName;   // "invalid variable name"
extern const base::Error ErrInvalidPattern;        // "invalid pattern"
extern const base::Error ErrNoCaptureGroup;        // "capture groups are prohibited"

struct ServerUrl {
  // The URL as given.
  std::string Url;
  // The URL with every braced segment reduced to its name in braces.
  std::string UrlNormalized;
  // Name to variable; nil when the URL has no braced segment.
  reflect::Map<std::string, reflect::Ptr<openapi3::ServerVariable>> Variables;
};

// The parsed URL, or the first error: a collision or an invalid name,
// pattern or brace; a pattern that does not compile ("failed to compile
// pattern") or that captures ("using capture group is not allowed in
// server patterns") wraps ErrInvalidPattern or ErrNoCaptureGroup.
base::Error ParseServerUrl(std::string_view url, ServerUrl* out);

}  // namespace norq::internal::oasutil
