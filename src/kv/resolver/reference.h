// The syntax of secret references, the one place that defines it.
//
// A whole value "kv://<store>/<path>#<fragment>" replaces its whole string;
// an inline token "$kv{<store>:<path>#<fragment>}" replaces only itself and
// may stand anywhere in a longer string, several to a string. The fragment
// is optional and picks a member out of a JSON value (see json_pointer.h).
//
// Thread-safety: pure functions over patterns compiled once at start-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace norq::kv::resolver {

inline constexpr std::string_view kMarkerWholeValue = "kv://";
inline constexpr std::string_view kMarkerInline = "$kv{";

// One reference.
struct RefKey {
  std::string store;
  std::string path;
  std::string fragment;
  friend auto operator<=>(const RefKey&, const RefKey&) = default;
};

// Parses text as a whole-value reference. *is_ref tells whether text is
// one (it begins with "kv://"); a malformed one is an error wrapping
// ErrMalformedReference.
base::Error ParseWholeValue(std::string_view text, RefKey* out, bool* is_ref);

// Parses one whole match of the inline pattern ("$kv{" inner "}").
base::Error ParseInlineToken(std::string_view match, RefKey* out);

// A match of the inline pattern: its offset and its text.
struct InlineMatch {
  size_t offset;
  std::string_view text;
};
// The leftmost non-overlapping matches of the inline pattern.
std::vector<InlineMatch> FindInlineTokens(std::string_view text);

// The offset of the first "$kv{" that starts no match of the inline
// pattern, or -1.
long UnclosedInlineToken(std::string_view text);

// Whether text holds a marker at all; the cheap first test.
bool MightContainReferences(std::string_view text);

// Whether text holds a well-formed reference anywhere, judged on the raw
// text (member names and the inside of longer words count).
bool ContainsReferencesString(std::string_view text);
inline bool ContainsReferences(std::string_view json) { return ContainsReferencesString(json); }

}  // namespace norq::kv::resolver
