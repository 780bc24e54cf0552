/*
 * Encoder writes values to a string one after another, and Decoder steps through a buffer by
 * finding where the next value ends and decoding just that slice.
 */
#include "encoding/json/stream.h"

#include "encoding/json/indent.h"
#include "encoding/json/scanner.h"

namespace norq::encoding::json {

base::Error Encoder::EncodeValue(const reflect::TypeInfo& t, const void* v) {
  std::string b;
  // Encoding goes to a local string first, so a failure here leaves the output untouched.
  if (base::Error err = AppendValue(&b, t, v, opts_)) return err;
  b.push_back('\n');
  if (prefix_.empty() && indent_.empty()) {
    out_->append(b);
    return base::Error();
  }
  return Indent(out_, b, prefix_, indent_);
}

base::Error Decoder::DecodeValue(const reflect::TypeInfo& t, void* v) {
  std::string_view rest = data_.substr(pos_);
  size_t skip = 0;
  while (skip < rest.size() &&
         (rest[skip] == ' ' || rest[skip] == '\t' || rest[skip] == '\r' || rest[skip] == '\n')) {
    ++skip;
  }
  if (skip == rest.size()) {
    pos_ = data_.size();
    return base::ErrEOF;
  }
  size_t length = 0;
  bool truncated = false;
  // The length counts from pos_, leading whitespace included. On an error or truncation pos_ stays
  // put, so a repeated call meets the same input.
  if (base::Error err = NextValue(rest, &length, &truncated)) return err;
  if (truncated) return base::ErrUnexpectedEOF;
  // Moved before decoding, so a value that is well formed but does not fit the target is still
  // passed over.
  pos_ += length;
  return UnmarshalValue(rest.substr(0, length), t, v, opts_);
}

bool Decoder::More() const {
  for (size_t i = pos_; i < data_.size(); ++i) {
    char c = data_[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c != ']' && c != '}';
  }
  return false;
}

}  // namespace norq::encoding::json
