// A Go struct tag (`json:"api_id,omitempty" bson:"api_id"`) and the
// "name,opt1,opt2" form most keys use.
//
// Lookup follows Go's reflect.StructTag.Lookup: the tag is a sequence of
// key:"quoted value" pairs separated by spaces; a malformed remainder ends
// the scan, exactly as in Go, so a broken tag silently yields no value.
//
// Thread-safety: immutable after construction; safe to share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norq::reflect {

class StructTag {
 public:
  StructTag() = default;
  explicit StructTag(std::string raw) : raw_(std::move(raw)) {}

  // The tag text as written.
  const std::string& Raw() const { return raw_; }
  // The value for key, or nothing when the key is absent (Go's Lookup).
  std::optional<std::string> Lookup(std::string_view key) const;
  // The value for key, "" when absent (Go's Get).
  std::string Get(std::string_view key) const { return Lookup(key).value_or(std::string()); }

 private:
  std::string raw_;
};

// A tag value split at its commas: the name before the first comma and the
// options after it, as encoding/json, bson and mapstructure read them.
class TagValue {
 public:
  TagValue() = default;
  explicit TagValue(std::string_view value);

  const std::string& Name() const { return name_; }
  // Whether opt is one of the comma-separated options (never the name).
  bool HasOption(std::string_view opt) const;
  // The options text after the first comma ("" when there is none).
  const std::string& Options() const { return options_; }

 private:
  std::string name_;
  std::string options_;
};

}  // namespace norq::reflect
