#include "config/env_binder.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/gofmt.h"
#include "base/strconv.h"
#include "base/strings.h"
#include "config/log.h"

namespace norq::config {

namespace {

namespace base = norq::base;
using reflect::Kind;
using reflect::TypeInfo;

// What a failing variable shows in place of a value that must not be seen.
constexpr const char kMaskedValue[] = "*REDACTED*";
constexpr const char kParseErrorFormat[] =
    "assigning %s to %s: converting '%s' to type %s. details: %v";
constexpr const char kInvalidMapItemFormat[] = "invalid map item: %q";
constexpr const char kUnsupportedTypeFormat[] = "unsupported type %s";

int BitSize(Kind k) {
  switch (k) {
    case Kind::kInt8:
    case Kind::kUint8:
      return 8;
    case Kind::kInt16:
    case Kind::kUint16:
      return 16;
    case Kind::kInt32:
    case Kind::kUint32:
      return 32;
    default:
      return 64;
  }
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool IsBlank(std::string_view s) { return base::TrimSpace(s).empty(); }

// Sets the value v of type t from text, as Go's environment binders do.
base::Error SetValue(const TypeInfo& t, void* v, std::string_view text) {
  if (&t == &reflect::TypeOf<kv::Stores>()) {
    // The store map decodes its own JSON text; a blank value leaves it.
    return static_cast<kv::Stores*>(v)->Decode(text);
  }
  switch (t.kind()) {
    case Kind::kString:
      t.Str(v) = std::string(text);
      return {};
    case Kind::kBool: {
      bool b = false;
      if (base::Error err = base::ParseBool(text, &b)) return err;
      t.SetBool(v, b);
      return {};
    }
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64: {
      int64_t i = 0;
      if (base::Error err = base::ParseInt(text, 0, BitSize(t.kind()), &i)) return err;
      t.SetInt(v, i);
      return {};
    }
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64: {
      uint64_t u = 0;
      if (base::Error err = base::ParseUint(text, 0, BitSize(t.kind()), &u)) return err;
      t.SetUint(v, u);
      return {};
    }
    case Kind::kSlice: {
      t.MakeEmpty(v);
      if (IsBlank(text)) return {};
      const std::vector<std::string_view> items = Split(text, ',');
      t.Resize(v, items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        if (base::Error err = SetValue(t.Elem(), t.Index(v, i), items[i])) return err;
      }
      return {};
    }
    case Kind::kMap: {
      t.MakeEmpty(v);
      if (IsBlank(text)) return {};
      for (std::string_view item : Split(text, ',')) {
        const std::vector<std::string_view> pair = Split(item, ':');
        if (pair.size() != 2) return base::Errorf(kInvalidMapItemFormat, std::string(item));
        std::shared_ptr<void> key = t.Key().New();
        if (base::Error err = SetValue(t.Key(), key.get(), pair[0])) return err;
        if (base::Error err = SetValue(t.Elem(), t.MapInsert(v, key.get()), pair[1])) {
          return err;
        }
      }
      return {};
    }
    default:
      return base::Errorf(kUnsupportedTypeFormat, t.String());
  }
}

// Binds one field from its variable into a fresh copy first, so that a
// failing value leaves the field as it was.
base::Error BindField(const TypeInfo& t, void* v, const std::string& env_name,
                      const std::string& field_path, bool hidden) {
  const char* value = std::getenv(env_name.c_str());
  if (value == nullptr) return {};
  std::shared_ptr<void> next = t.New();
  t.Copy(next.get(), v);
  if (base::Error err = SetValue(t, next.get(), value)) {
    return base::Errorf(kParseErrorFormat, env_name, field_path,
                        hidden ? std::string(kMaskedValue) : std::string(value), t.String(), err);
  }
  t.Copy(v, next.get());
  return {};
}

base::Error BindRecord(const TypeInfo& t, void* record, const std::string& env_prefix,
                       const std::string& path_prefix, bool hidden) {
  for (const reflect::Field& f : t.Fields()) {
    const std::string env_name = env_prefix + "_" + Upper(f.name);
    const std::string path = path_prefix.empty() ? f.name : path_prefix + "." + f.name;
    const bool field_hidden = hidden || f.tag.Get(kViewerTagKey) == kViewerObfuscate;
    const TypeInfo& ft = f.Type();
    base::Error err = ft.kind() == Kind::kStruct
                          ? BindRecord(ft, f.Address(record), env_name, path, field_hidden)
                          : BindField(ft, f.Address(record), env_name, path, field_hidden);
    if (err) return err;
  }
  return {};
}

}  // namespace

base::Error bindEnvs(KespConfig* c) {
  return BindRecord(reflect::TypeOf<KespConfig>(), c, std::string(kEnvPrefix), "", false);
}

void loadConfigFromEnvs(KespConfig* c) {
  const char* omit = std::getenv(std::string(kOmitConfigFileEnv).c_str());
  if (omit != nullptr) {
    std::string lowered(omit);
    for (char& ch : lowered) {
      if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    if (lowered == "true") {
      process_log.Info(kOmitConfigFileMessage);
      *c = KespConfig{};
    }
  }
  if (base::Error err = bindEnvs(c)) {
    process_log.Error(std::string(kEnvFailedMessage) + err.Message());
  }
}

}  // namespace norq::config
