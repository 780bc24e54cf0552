/*
 * Holds the document's text in one growing buffer and hands out start and end offsets into it.
 * Offsets stay valid while the buffer grows, whereas a view from ByteSlice may dangle after the
 * next append.
 */
#include "ast/document.h"

namespace norq::ast {

void Input::Reset() {
  RawBytes.clear();
  Variables.clear();
  InputPosition = 0;
  TextPosition.Reset();
}

void Input::ResetInputBytes(ast::ByteSlice bytes) {
  // The bytes may be a view into RawBytes, which Reset clears, so they are copied first.
  std::string copy(bytes);
  Reset();
  RawBytes.append(copy);
  Length = static_cast<int64_t>(RawBytes.size());
}

// The end is exclusive: with "abc" stored, appending "abc" gives {3, 6} and appending nothing
// gives {3, 3}.
ByteSliceReference Input::AppendInputBytes(ast::ByteSlice bytes) {
  auto start = static_cast<uint32_t>(RawBytes.size());
  const char* base = RawBytes.data();
  if (!bytes.empty() && bytes.data() >= base && bytes.data() < base + RawBytes.size()) {
    // The text is a view into this very input: growing may move it.
    std::string copy(bytes);
    RawBytes.append(copy);
  } else {
    RawBytes.append(bytes);
  }
  Length = static_cast<int64_t>(RawBytes.size());
  return {start, static_cast<uint32_t>(RawBytes.size())};
}

ast::ByteSlice Input::ByteSlice(ByteSliceReference range) const {
  // Checking the order first keeps the length from wrapping below zero.
  if (range.End < range.Start || range.End > RawBytes.size()) {
    throw std::out_of_range("byte range " + std::to_string(range.Start) + ":" +
                            std::to_string(range.End) + " outside input of " +
                            std::to_string(RawBytes.size()) + " bytes");
  }
  return std::string_view(RawBytes).substr(range.Start, range.Length());
}

bool Input::ByteSliceReferenceContentEquals(ByteSliceReference left,
                                            ByteSliceReference right) const {
  return ByteSlice(left) == ByteSlice(right);
}

}  // namespace norq::ast
