/*
 * Walks the top level of a JSON object with one cursor, cutting out each value's text by counting
 * brackets instead of parsing it. The constructor moves the cursor past the opening brace, and
 * each call to Next resumes where the previous value ended. Reads without a bounds check rely on
 * the text being valid.
 */
#include "encoding/json/object_members.h"

#include "encoding/json/byte_scan.h"
#include "encoding/json/string_codec.h"

namespace norq::encoding::json {

ObjectMembers::ObjectMembers(std::string_view data) : data_(data) {
  SkipSpace();
  // For anything but an object Next returns at once, so the position after the increment is never
  // read.
  done_ = i_ >= data_.size() || data_[i_] != '{';
  ++i_;
}

void ObjectMembers::SkipSpace() {
  while (i_ < data_.size() && IsSpace(static_cast<unsigned char>(data_[i_]))) ++i_;
}

size_t ObjectMembers::StringEnd(size_t i) const {
  const char* p = data_.data();
  const char* end = p + data_.size();
  // Any stop other than a quote is taken for a backslash, and the step of two passes it with the
  // byte it escapes.
  for (++i;; i += 2) {
    i += PlainRun<false>(p + i, end);
    if (p[i] == '"') return i + 1;
  }
}

bool ObjectMembers::Next(std::string_view* key, std::string_view* value) {
  if (done_) return false;
  SkipSpace();
  if (data_[i_] == ',') {
    ++i_;
    SkipSpace();
  }
  if (data_[i_] == '}') {
    done_ = true;
    return false;
  }
  const char* p = data_.data();
  const size_t start = i_;
  const size_t end = StringEnd(i_);
  // Keys with escapes or bytes above ASCII are unquoted, as the decoder
  // does, so that invalid UTF-8 reads as U+FFFD there too.
  if (PlainRun<true>(p + start + 1, p + end) == end - start - 2) {
    *key = data_.substr(start + 1, end - start - 2);
  } else {
    Unquote(data_.substr(start, end - start), &key_);
    *key = key_;
  }
  i_ = end;
  SkipSpace();
  ++i_;  // ':'
  SkipSpace();
  const size_t from = i_;
  int depth = 0;
  // Runs at least once, so a scalar ends after one token at depth 0; [1,[2]] goes 1, 2, 1, 0.
  do {
    char c = p[i_];
    if (c == '"') {
      i_ = StringEnd(i_);
    } else if (c == '{' || c == '[') {
      ++depth;
      ++i_;
    } else if (c == '}' || c == ']') {
      --depth;
      ++i_;
    } else if (c == ',' || c == ':' || IsSpace(static_cast<unsigned char>(c))) {
      ++i_;
    } else {
      while (i_ < data_.size() && p[i_] != ',' && p[i_] != '}' && p[i_] != ']' &&
             !IsSpace(static_cast<unsigned char>(p[i_]))) {
        ++i_;
      }
    }
  } while (depth > 0);
  *value = data_.substr(from, i_ - from);
  return true;
}

}  // namespace norq::encoding::json
