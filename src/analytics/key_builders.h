// The texts that become dimension keys of an aggregate, and the escaping
// that makes any key safe as one step of a MongoDB field path.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace norq::analytics {

// White space trimmed at both ends (Go's strings.TrimSpace), then every
// "." deleted.
std::string TrimTag(std::string_view tag);
// Standard base64 of the bytes, trailing "=" removed.
std::string doHash(std::string_view text);
// Every "." replaced by a backslash and "u2e"; a path without "." is
// returned unchanged.
std::string replaceUnsupportedChars(std::string_view path);
// Two lower-case hexadecimal digits per byte.
std::string HexKey(std::string_view text);

// A key written as one step of a MongoDB field path: "." (which would open
// another level) becomes the backslash escape "\u2e" and a leading "$"
// (which the server refuses) "\u24". Values from gateway records (API keys,
// OAuth ids, API ids, tags, versions) go through it before they join a
// path, so that no value can write into another part of the document or
// fail the batch. Escaped keys are left as they are.
std::string EscapeFieldPathKey(std::string_view key);

}  // namespace norq::analytics
