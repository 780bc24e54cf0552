/*
 * Splits references into store, path and fragment, and finds them inside longer text. The two
 * parsers work on text already isolated, while the scanners use patterns to locate candidates
 * first. Inline matches are views into the scanned text, which must therefore outlive them.
 * Detection on raw JSON uses its own, stricter inline pattern and then the same token parser as
 * resolution.
 */
#include "kv/resolver/reference.h"

#include <re2/re2.h>

#include "base/gofmt.h"
#include "kv/resolver/errors.h"

namespace norq::kv::resolver {

namespace {

// Latin-1 makes every byte one character, so the patterns judge raw bytes as
// the reference syntax does, whatever the text's encoding.
RE2::Options ByteOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

const RE2& InlineRe() {
  // The inner part may hold anything but "}", including line breaks, quotes and another "$kv{". It
  // needs at least one byte, so "$kv{}" is no match.
  static const RE2 re(R"(\$kv\{([^}]+)\})", ByteOptions());
  return re;
}

const RE2& WholeValueRe() {
  static const RE2 re(R"(kv://[^/\s"]+/[^\s"]+)", ByteOptions());
  return re;
}

// Used on raw JSON, where a quote may end the string; excluding it keeps a match from running out
// of one string into the next.
const RE2& InlineScanRe() {
  static const RE2 re(R"(\$kv\{[^}"]+\})", ByteOptions());
  return re;
}

// Compiling at start-up, as the patterns are fixed for the life of the
// process; a broken pattern then shows at once rather than at first use.
[[maybe_unused]] const bool kPatternsCompiled =
    InlineRe().ok() && WholeValueRe().ok() && InlineScanRe().ok();

// The leftmost non-overlapping matches of re in text.
std::vector<InlineMatch> FindAll(const RE2& re, std::string_view text) {
  std::vector<InlineMatch> out;
  size_t pos = 0;
  re2::StringPiece match;
  while (pos <= text.size() && re.Match(re2::StringPiece(text.data(), text.size()), pos,
                                        text.size(), RE2::UNANCHORED, &match, 1)) {
    // The match points into text itself, so the pointer difference is its byte offset.
    size_t at = static_cast<size_t>(match.data() - text.data());
    out.push_back({at, text.substr(at, match.size())});
    // The patterns never match the empty text, so this always advances.
    pos = at + match.size();
  }
  return out;
}

// Only the first "#" separates, so "a/b#c#d" gives path "a/b" and fragment "c#d". A trailing "#"
// gives the same empty fragment as none at all.
void SplitFragment(std::string_view rest, RefKey* out) {
  size_t hash = rest.find('#');
  if (hash == std::string_view::npos) {
    out->path = std::string(rest);
    out->fragment.clear();
  } else {
    out->path = std::string(rest.substr(0, hash));
    out->fragment = std::string(rest.substr(hash + 1));
  }
}

}  // namespace

// A text that lacks the marker returns no error with *is_ref false. A malformed reference returns
// an error with *is_ref true, so callers can tell the two apart. On error, out may be partly
// filled.
base::Error ParseWholeValue(std::string_view text, RefKey* out, bool* is_ref) {
  *is_ref = false;
  if (text.size() < kMarkerWholeValue.size() ||
      text.substr(0, kMarkerWholeValue.size()) != kMarkerWholeValue) {
    return base::Error();
  }
  *is_ref = true;
  std::string_view rest = text.substr(kMarkerWholeValue.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    return base::Errorf("%w: missing path separator in %q", ErrMalformedReference, text);
  }
  out->store = std::string(rest.substr(0, slash));
  SplitFragment(rest.substr(slash + 1), out);
  if (out->store.empty() || out->path.empty()) {
    return base::Errorf("%w: empty store name or path in %q", ErrMalformedReference, text);
  }
  return base::Error();
}

// The match must include both the marker and the closing brace, since the size subtraction relies
// on them. The first colon ends the store name, so later colons belong to the path: "$kv{s:a:b}"
// gives store "s" and path "a:b".
base::Error ParseInlineToken(std::string_view match, RefKey* out) {
  std::string_view inner =
      match.substr(kMarkerInline.size(), match.size() - kMarkerInline.size() - 1);
  size_t colon = inner.find(':');
  if (colon == std::string_view::npos) {
    return base::Errorf("%w: missing store separator in %q", ErrMalformedReference, match);
  }
  out->store = std::string(inner.substr(0, colon));
  SplitFragment(inner.substr(colon + 1), out);
  if (out->store.empty() || out->path.empty()) {
    return base::Errorf("%w: empty store name or path in %q", ErrMalformedReference, match);
  }
  return base::Error();
}

std::vector<InlineMatch> FindInlineTokens(std::string_view text) {
  return FindAll(InlineRe(), text);
}

// Compares every marker position with the match offsets. In "$kv{a$kv{b}" the single match starts
// at 0 and swallows the second marker, so the marker at 5 has no match of its own and 5 is
// returned.
long UnclosedInlineToken(std::string_view text) {
  std::vector<InlineMatch> matches = FindInlineTokens(text);
  size_t next = 0;  // matches are in offset order, so one cursor serves
  size_t pos = 0;
  while ((pos = text.find(kMarkerInline, pos)) != std::string_view::npos) {
    while (next < matches.size() && matches[next].offset < pos) ++next;
    if (next == matches.size() || matches[next].offset != pos) return static_cast<long>(pos);
    pos += kMarkerInline.size();
  }
  return -1;
}

bool MightContainReferences(std::string_view text) {
  return text.find(kMarkerWholeValue) != std::string_view::npos ||
         text.find(kMarkerInline) != std::string_view::npos;
}

bool ContainsReferencesString(std::string_view text) {
  if (text.find(kMarkerWholeValue) != std::string_view::npos &&
      RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), WholeValueRe())) {
    return true;
  }
  if (text.find(kMarkerInline) != std::string_view::npos) {
    // A token that fails to parse does not end the search: in "$kv{a} $kv{s:p}" the second one
    // still counts.
    for (const InlineMatch& m : FindAll(InlineScanRe(), text)) {
      RefKey ref;
      if (!ParseInlineToken(m.text, &ref)) return true;
    }
  }
  return false;
}

}  // namespace norq::kv::resolver
