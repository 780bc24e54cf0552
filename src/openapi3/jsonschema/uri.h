// URI references as JSON Schema identifies resources with them: RFC 3986
// resolution of a reference against a base, the split of a URI into its
// document part and its fragment, and percent-decoding of fragments.
//
// Only the syntax the resolution needs is understood (scheme, authority,
// path, query, fragment); nothing is normalised beyond removing dot
// segments, so "http://a/b" and "HTTP://a/b" name different resources.
//
// Thread-safety: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace norq::openapi3::jsonschema {

// Whether text starts with a scheme ("http:", "urn:"), which makes it an
// absolute URI rather than a relative reference.
bool HasScheme(std::string_view text);

// The target URI of reference ref resolved against base (RFC 3986 section
// 5.2, strict parser). A base without a scheme is treated as a path.
std::string ResolveURI(std::string_view base, std::string_view ref);

// Splits uri at its first '#': the part before it and the fragment after it
// (without the '#'; empty when there is none).
void SplitFragment(std::string_view uri, std::string* document, std::string* fragment);

// Decodes %XX escapes; false when an escape is malformed.
bool PercentDecode(std::string_view in, std::string* out);

}  // namespace norq::openapi3::jsonschema
