// Viewer: a redacted look at a described record for operators: the whole
// record as JSON, one field by its JSON path, the environment assignments
// that correspond to its fields, and one entry by its environment name.
//
// Fields marked drask:"obfuscate" (the mark compared without regard to
// case) are redacted in a copy before anything is built from it: texts
// read "*REDACTED*" (an empty text stays empty), records become all-zero,
// maps and every other kind become their zero value. Environment names are
// built from the JSON keys (every "_" removed, upper-cased, joined by "_"
// under the prefix), not from the field names the environment binder
// reads, so the two differ wherever a JSON key differs from its field name.
//
// Thread-safety: a Viewer never changes after New; any number of threads
// may use it at once.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "httphandler/handler.h"
#include "reflect/describe.h"
#include "reflect/type_info.h"

namespace norq::drask {

inline constexpr char kTagKey[] = "drask";
inline constexpr char kObfuscate[] = "obfuscate";
inline constexpr char kRedacted[] = "*REDACTED*";
inline constexpr char kDefaultPath[] = "config";

extern const base::Error ErrNilConfig;
extern const base::Error ErrEmptyStruct;
extern const base::Error ErrInvalidObjectType;

struct Config {
  // The record to show (or a pointer to one) and its type.
  const reflect::TypeInfo* type = nullptr;
  const void* Object = nullptr;
  bool ParseComments = false;
  std::string Path;
};

template <class T>
Config ConfigOf(const T& object) {
  Config c;
  c.type = &reflect::TypeOf<T>();
  c.Object = &object;
  return c;
}

// One entry. A plain field or map item holds its value (text for fields,
// the item's own value for map items); a nested record or map holds child
// entries instead.
struct EnvVar {
  enum class ValueKind { kNone, kText, kItem, kChildren };

  std::string key;
  std::string field;
  bool isStruct = false;
  std::string ConfigField;
  std::string Env;
  std::string Description;
  ValueKind kind = ValueKind::kNone;
  std::string text;              // kText, and the %v text of a kItem
  std::string item_json;         // kItem: the item's JSON
  std::vector<EnvVar> children;  // kChildren, in declaration or key order
  std::optional<bool> Obfuscated;

  // Env, ":" and the value's text.
  std::string String() const;
  // {"config_field","env","description","value","obfuscated"}, the empty
  // texts and an absent mark left out; children keyed by their field.
  base::Error AppendJSON(std::string* out) const;
  // The value printed as Go's %v would.
  std::string ValueText() const;
};

class Viewer {
 public:
  // "/config": the whole redacted record, or with "field" the entry of that
  // JSON path.
  httphandler::Response ConfigHandler(const httphandler::Request& req) const;
  // "/env": every assignment text, or with "env" the entry of that name.
  httphandler::Response EnvsHandler(const httphandler::Request& req) const;
  // NAME=value for every plain field and map item; '' for an empty value.
  std::vector<std::string> ParseEnvs() const;
  // The entry named env, or an empty entry.
  EnvVar JSONNotation(const std::string& env) const;

 private:
  friend std::pair<std::shared_ptr<Viewer>, base::Error> New(const Config* settings,
                                                             const std::string& prefix);
  Viewer() = default;

  const reflect::TypeInfo* type_ = nullptr;
  std::shared_ptr<void> config;
  std::string prefix;
  std::string confFilePath;
  std::vector<EnvVar> envs;
  std::map<std::string, size_t> configMap;  // field name to index in envs
};

// Redacts a copy of settings->Object and builds its entries under prefix.
// With ParseComments, the field comments of the Go source file at Path
// (kDefaultPath when empty) become the entries' descriptions; a file that
// cannot be read or parsed fails New with that error.
std::pair<std::shared_ptr<Viewer>, base::Error> New(const Config* settings,
                                                    const std::string& prefix);

// Redacts the record v of type t in place (t must be a record type).
void Redact(const reflect::TypeInfo& t, void* v);

}  // namespace norq::drask
