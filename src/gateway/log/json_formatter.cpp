/*
 * Builds a sorted tree of output members from a log record, then writes it as one JSON line.
 * Format inserts the entry's fields first and the fixed keys after them, so insertion order
 * decides which value survives, while the map decides the order in the line. AppendObject walks
 * the tree, calls itself for a nested object and leaves field values to AppendValue. The first
 * value that cannot be written ends the walk, and its error travels back to Format's caller.
 */
#include "gateway/log/json_formatter.h"

#include <cmath>
#include <map>
#include <variant>

#include "encoding/json/errors.h"
#include "encoding/json/number_format.h"
#include "encoding/json/string_codec.h"
#include "logger/entry.h"

namespace norq::gateway::log {
namespace {

// An output member: a text, or an entry field's value, or the nested
// object of DataKey.
struct Node;
using Object = std::map<std::string, Node, std::less<>>;
struct Node {
  std::variant<std::string, logger::FieldValue, Object> value;
};

base::Error AppendValue(std::string* out, const logger::FieldValue& value) {
  // One overload for each kind of field value, so numbers and booleans are written bare and only
  // texts are quoted.
  struct Visitor {
    std::string* out;
    base::Error operator()(const std::string& s) const {
      encoding::json::AppendQuoted(*out, s, true);
      return base::Error();
    }
    // An error value is written as its message text.
    base::Error operator()(const base::Error& e) const {
      encoding::json::AppendQuoted(*out, e.Message(), true);
      return base::Error();
    }
    base::Error operator()(int64_t v) const {
      encoding::json::AppendInt(*out, v);
      return base::Error();
    }
    base::Error operator()(uint64_t v) const {
      encoding::json::AppendUint(*out, v);
      return base::Error();
    }
    base::Error operator()(double v) const {
      if (encoding::json::AppendFloat(*out, v, 64)) return base::Error();
      // NaN is tested first, so the sign then has only the two infinities to tell apart.
      return base::Error::From<encoding::json::UnsupportedValueError>(
          std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf"));
    }
    base::Error operator()(bool v) const {
      *out += v ? "true" : "false";
      return base::Error();
    }
  };
  return value.Visit(Visitor{out});
}

base::Error AppendObject(std::string* out, const Object& object) {
  *out += '{';
  bool first = true;
  for (const auto& [key, node] : object) {
    if (!first) *out += ',';
    first = false;
    encoding::json::AppendQuoted(*out, key, true);
    *out += ':';
    base::Error err;
    if (const auto* text = std::get_if<std::string>(&node.value)) {
      encoding::json::AppendQuoted(*out, *text, true);
    } else if (const auto* value = std::get_if<logger::FieldValue>(&node.value)) {
      err = AppendValue(out, *value);
    } else {
      err = AppendObject(out, std::get<Object>(node.value));
    }
    // The text written so far stays in out, so a caller must check the error before using it.
    if (err) return err;
  }
  *out += '}';
  return base::Error();
}

}  // namespace

base::Error JSONFormatter::Format(const logger::Record& entry, std::string* out) const {
  Object fields;
  for (const auto& [key, value] : entry.fields) {
    fields.insert_or_assign(key, Node{value});
  }
  Object data;
  if (DataKey.empty()) {
    data = std::move(fields);
  } else {
    // Nested fields are out of reach of the fixed keys: a field "time" survives here, while at the
    // top level the entry's time replaces it.
    data.insert_or_assign(DataKey, Node{std::move(fields)});
  }

  // Searches the record, because the local map has been moved from and the field may now sit under
  // DataKey.
  if (const auto it = entry.fields.find(logger::kErrorKey); it != entry.fields.end()) {
    data.insert_or_assign(std::string(FieldMap.Resolve(kFieldKeyLogrusError)), Node{it->second});
  }
  if (!DisableTimestamp) {
    data.insert_or_assign(std::string(FieldMap.Resolve(kFieldKeyTime)),
                          Node{entry.time.Local().Format(TimestampFormat)});
  }
  data.insert_or_assign(std::string(FieldMap.Resolve(kFieldKeyMsg)),
                        Node{std::string(entry.message)});
  // Inserted last, so the level wins if FieldMap gives two fixed keys the same name.
  data.insert_or_assign(std::string(FieldMap.Resolve(kFieldKeyLevel)),
                        Node{std::string(logger::LevelName(entry.level))});

  out->clear();
  if (base::Error err = AppendObject(out, data)) return err;
  *out += '\n';
  return base::Error();
}

}  // namespace norq::gateway::log
