// FieldMap: which keys a formatter writes in place of the standard keys of
// an entry ("msg", "level", "time", "logrus_error").
//
// Thread-safety: immutable once built; safe to share between threads.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace norq::gateway::log {

// The standard keys of an entry, as formatters write them by default.
inline constexpr std::string_view kFieldKeyMsg = "msg";
inline constexpr std::string_view kFieldKeyLevel = "level";
inline constexpr std::string_view kFieldKeyTime = "time";
// The key under which the JSON formatter repeats the text of an entry's
// "error" field. Gateway log pipelines match on this exact key.
inline constexpr std::string_view kFieldKeyLogrusError = "logrus_error";

class FieldMap {
 public:
  FieldMap() = default;
  explicit FieldMap(std::map<std::string, std::string, std::less<>> keys)
      : keys_(std::move(keys)) {}

  // The key written for field: its mapping when there is one, else field.
  std::string_view Resolve(std::string_view field) const;

 private:
  std::map<std::string, std::string, std::less<>> keys_;
};

// A FieldMap holding a copy of keys.
FieldMap NewFieldMap(const std::map<std::string, std::string, std::less<>>& keys);

}  // namespace norq::gateway::log
