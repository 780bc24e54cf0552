// The database encoding of a definition: version names and certificate map
// keys are stored as base64, since version names and host names carry dots
// that the document store does not accept in field names; validation
// schemas are stored as base64 of their JSON text.

#include <string>

#include "encoding/json/base64.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/migrate.h"
#include "gateway/log/log.h"

namespace norq::gateway::apidef {

namespace {

std::string Base64(std::string_view s) {
  std::string out;
  encoding::json::AppendBase64(out, s);
  return out;
}

template <class V>
void EncodeKeys(Map<std::string, V>* m) {
  if (m->IsNil()) return;
  Map<std::string, V> out = Map<std::string, V>::Empty();
  for (auto& [k, v] : *m) out[Base64(k)] = std::move(v);
  *m = std::move(out);
}

// Decodes every key that is base64; a key that is not is kept as read
// (an older definition stored it unencoded). set_name, when given, also
// renames the entry.
template <class V, class F>
void DecodeKeys(Map<std::string, V>* m, F set_name) {
  if (m->IsNil()) return;
  Map<std::string, V> out = Map<std::string, V>::Empty();
  for (auto& [k, v] : *m) {
    std::string decoded;
    if (auto err = encoding::json::DecodeBase64(k, &decoded)) {
      log::log().Error(kMsgCouldNotDecode);
      out[k] = std::move(v);
      continue;
    }
    set_name(v, decoded);
    out[decoded] = std::move(v);
  }
  *m = std::move(out);
}

void NoName(std::string&, const std::string&) {}

}  // namespace

void APIDefinition::EncodeForDB() {
  if (!VersionData.Versions.IsNil()) {
    Map<std::string, VersionInfo> versions = Map<std::string, VersionInfo>::Empty();
    for (auto& [name, info] : VersionData.Versions) {
      std::string key = Base64(name);
      info.Name = key;
      versions[key] = std::move(info);
    }
    VersionData.Versions = std::move(versions);
  }
  EncodeKeys(&UpstreamCertificates);
  EncodeKeys(&PinnedPublicKeys);

  for (auto& [name, info] : VersionData.Versions) {
    for (ValidatePathMeta& v : info.ExtendedPaths.ValidateJSON) {
      std::string text;
      v.SchemaB64 = encoding::json::Marshal(v.Schema, &text) ? std::string() : Base64(text);
    }
  }

  if (Auth.AuthHeaderName.empty()) {
    auto it = AuthConfigs.find(kAuthTokenType);
    Auth = it == AuthConfigs.end() ? AuthConfig() : it->second;
  }
}

void APIDefinition::DecodeFromDB() {
  DecodeKeys(&VersionData.Versions,
             [](VersionInfo& info, const std::string& name) { info.Name = name; });
  DecodeKeys(&UpstreamCertificates, NoName);
  DecodeKeys(&PinnedPublicKeys, NoName);

  for (auto& [name, info] : VersionData.Versions) {
    for (ValidatePathMeta& v : info.ExtendedPaths.ValidateJSON) {
      std::string text;
      Map<std::string, Dynamic> schema;
      if (!encoding::json::DecodeBase64(v.SchemaB64, &text) &&
          !encoding::json::Unmarshal(text, &schema)) {
        v.Schema = std::move(schema);
      }
      v.SchemaB64.clear();
    }
  }

  if (AuthConfigs.IsNil()) AuthConfigs.MakeEmpty();
  for (auto [kind, on] :
       {std::pair{kAuthTokenType, UseStandardAuth}, std::pair{kJWTType, EnableJWT}}) {
    if (on && !AuthConfigs.contains(kind)) AuthConfigs[std::string(kind)] = Auth;
  }
}

}  // namespace norq::gateway::apidef
