// KnownValid: a text that the calling thread knows to be exactly one valid
// JSON value, because a decoder cut it out of a document it had checked
// (the text handed to a type's UnmarshalJSON, a member's value), so that
// decoding it again skips the syntax check, and a text known canonical
// (canonical.h) skips that check too.
//
// Readers of nested documents hand each level's text to the level below,
// which decodes it again: without this, a text is checked once per level
// that encloses it. Only the exact text counts (same bytes at the same
// address), never a part of it, so nothing cut by hand can pass unchecked.
// A mark lasts for the life of its guard, which must not outlive the text.
//
// Thread-safety: the marks are per thread; a guard is made and dropped on
// one thread, innermost first, with no task switch between (decoding never
// waits).
#pragma once

#include <string_view>

namespace norq::encoding::json {

class KnownValid {
 public:
  // Marks text, a valid JSON value; canonical when it is known to be a
  // canonical text as well.
  KnownValid(std::string_view text, bool canonical);
  ~KnownValid();
  KnownValid(const KnownValid&) = delete;
  KnownValid& operator=(const KnownValid&) = delete;

  // Whether text is marked valid on this thread.
  static bool Holds(std::string_view text);
  // Whether text is marked canonical on this thread.
  static bool HoldsCanonical(std::string_view text);
  // Records that the marked text is canonical too (nothing when text is not
  // marked).
  static void MarkCanonical(std::string_view text);

 private:
  static KnownValid* Find(std::string_view text);

  const char* data_;
  size_t size_;
  bool canonical_;
  KnownValid* outer_;
};

}  // namespace norq::encoding::json
