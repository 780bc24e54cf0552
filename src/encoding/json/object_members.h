// ObjectMembers: the members of an object in a text already known to be
// valid JSON, read one at a time without decoding their values, for
// readers that decode only some members, or decode them one by one.
//
// Thread-safety: a plain value.
#pragma once

#include <string>
#include <string_view>

namespace norq::encoding::json {

class ObjectMembers {
 public:
  // data must be valid JSON (white space around it allowed) and outlive
  // the iteration; a value other than an object has no members.
  explicit ObjectMembers(std::string_view data);

  // The next member in the order of the text, duplicates included: its
  // key, unquoted as Unmarshal reads keys (valid until the next call), and
  // the text of its value. False after the last member.
  bool Next(std::string_view* key, std::string_view* value);

 private:
  void SkipSpace();
  // The end of the string literal starting at i.
  size_t StringEnd(size_t i) const;

  std::string_view data_;
  size_t i_ = 0;
  bool done_ = false;
  std::string key_;
};

}  // namespace norq::encoding::json
