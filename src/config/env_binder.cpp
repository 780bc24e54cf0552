#include "config/env_binder.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "config/log.h"
#include "reflect/set_from_text.h"

namespace norq::config {

namespace {

namespace base = norq::base;
using reflect::Kind;
using reflect::TypeInfo;

// What a failing variable shows in place of a value that must not be seen.
constexpr const char kMaskedValue[] = "*REDACTED*";
constexpr const char kParseErrorFormat[] =
    "assigning %s to %s: converting '%s' to type %s. details: %v";

// Sets the value v of type t from text, as Go's environment binders do.
base::Error SetValue(const TypeInfo& t, void* v, std::string_view text) {
  if (&t == &reflect::TypeOf<kv::Stores>()) {
    // The store map decodes its own JSON text; a blank value leaves it.
    return static_cast<kv::Stores*>(v)->Decode(text);
  }
  return reflect::SetFromText(t, v, text);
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
    const std::string env_name = env_prefix + "_" + base::ToUpper(f.name);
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
    if (base::ToLowerASCII(omit) == "true") {
      process_log.Info(kOmitConfigFileMessage);
      *c = KespConfig{};
    }
  }
  if (base::Error err = bindEnvs(c)) {
    process_log.Error(std::string(kEnvFailedMessage) + err.Message());
  }
}

}  // namespace norq::config
