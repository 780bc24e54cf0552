// Reads a provider's JSON settings into its settings record with the rules
// of Go's json.Unmarshal into a struct: a member matches its field exactly or
// else ignoring case, unknown members are ignored, null leaves a field as it
// was, and a value of the wrong type is an error in Go's words ("json: cannot
// unmarshal number into Go struct field Config.prefix of type string").
//
// Thread-safety: a decoder is used by one thread; it only reads its input.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "kv/json_value.h"

namespace norq::kv {

class SettingsDecoder {
 public:
  // Parses raw as the settings of a record named go_type ("env.Config").
  // Invalid JSON and a value that is no object are errors.
  static base::Error Open(std::string_view raw, std::string go_type, SettingsDecoder* out);
  // The same over a value already read.
  static base::Error FromValue(JsonValue v, std::string go_type, SettingsDecoder* out);

  base::Error String(std::string_view key, std::string* field) const;
  base::Error Bool(std::string_view key, bool* field) const;
  base::Error Int(std::string_view key, int64_t* field) const;
  base::Error StringMap(std::string_view key, std::map<std::string, std::string>* field) const;
  // A member kept as JSON text (Go's json.RawMessage); absent leaves it.
  void Raw(std::string_view key, std::string* field) const;
  // The member matching key (exactly, else ignoring case), or null.
  const JsonValue* Member(std::string_view key) const { return Find(key); }
  // Every member of the record, for records that are maps.
  const std::map<std::string, JsonValue>& Members() const { return root_.members; }
  // A nested record; absent or null leaves *out empty (every lookup finds
  // nothing).
  base::Error Record(std::string_view key, const std::string& go_type, SettingsDecoder* out) const;

 private:
  const JsonValue* Find(std::string_view key) const;
  base::Error TypeError(const JsonValue& v, std::string_view key, std::string_view go_type) const;

  JsonValue root_;
  std::string struct_name_;  // Go's struct name without its package
  std::string field_prefix_;  // the JSON names that led here, joined by "."
};

}  // namespace norq::kv
