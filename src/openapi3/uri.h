// URI: a parsed URI reference (scheme, host, path, query, fragment), the
// form in which the loader handles document locations and reference texts.
//
// Parsing follows Go's url.Parse for the parts a reference uses: the path
// and fragment are kept decoded, a bad percent escape or a control
// character is an error.
//
// Thread-safety: a plain value.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::openapi3 {

struct URI {
  std::string Scheme;
  std::string Opaque;  // the rest of "scheme:opaque" without "//" or "/"
  std::string Host;    // the authority, user information and port included
  std::string Path;    // decoded
  std::string RawQuery;
  bool ForceQuery = false;
  std::string Fragment;  // decoded

  // The full text, path and fragment escaped again.
  std::string String() const;

  friend bool operator==(const URI&, const URI&) = default;
};

base::Error ParseURI(std::string_view text, URI* out);

// Go's path.Clean.
std::string CleanPath(std::string_view path);

}  // namespace norq::openapi3
