/*
 * Keeps the MCP-server extension of a document: storing, reading, compacting, removing and
 * checking where it may stand. The entry in Extensions may hold a typed record, raw JSON or a
 * generic object, and the getter turns each into a typed pointer that it stores back, so reading
 * can change the document. The other operations on the extension go through that getter and need
 * not know the stored form.
 */
#include "gateway/apidef/oas/mcp_server.h"

#include <utility>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/raw_message.h"
#include "gateway/apidef/oas/mcp_proxy_derive.h"
#include "gateway/apidef/oas/oas.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(VorlMCPServerSource)
NORQ_RECORD_INSTANCE(VorlMCPServerParameter)
NORQ_RECORD_INSTANCE(DerivedToolAnnotations)
NORQ_RECORD_INSTANCE(DerivedParamSerialization)
NORQ_RECORD_INSTANCE(VorlMCPServerPrimitive)
NORQ_RECORD_INSTANCE(VorlMCPServer)

namespace {

using reflect::Dynamic;

// Makes a separate flag and keeps three states apart: a null flag stays null and does not become
// false.
reflect::Ptr<bool> cloneFlag(const reflect::Ptr<bool>& flag) {
  return flag ? reflect::Ptr<bool>::Make(*flag) : nullptr;
}

}  // namespace

// Lists, maps and schemas count as soon as they are not nil, even when empty; the content type is
// plain text, so there empty means unset.
bool VorlMCPServerPrimitive::HasDerivedFields() const {
  return !InputSchema.IsNil() || !OutputSchema.IsNil() || !ParameterLocations.IsNil() ||
         !ParameterSourceNames.IsNil() || !ParameterSerializations.IsNil() ||
         !ParameterOrder.IsNil() || !RequestBodyContentType.empty();
}

reflect::Ptr<DerivedToolAnnotations> cloneDerivedToolAnnotations(
    const reflect::Ptr<DerivedToolAnnotations>& in) {
  if (!in) return nullptr;
  auto out = reflect::Ptr<DerivedToolAnnotations>::Make();
  out->Title = in->Title;
  out->ReadOnlyHint = cloneFlag(in->ReadOnlyHint);
  out->DestructiveHint = cloneFlag(in->DestructiveHint);
  out->IdempotentHint = cloneFlag(in->IdempotentHint);
  out->OpenWorldHint = cloneFlag(in->OpenWorldHint);
  return out;
}

// Builds a new record and leaves the input as it was; null gives null. With an input schema set, a
// primitive whose Allow is false is dropped, while one whose Allow is true or unset stays but
// loses the schema. With Allow false and no derived field it is kept.
reflect::Ptr<VorlMCPServer> CompactVorlMCPServer(const reflect::Ptr<VorlMCPServer>& in) {
  if (!in) return nullptr;
  auto out = reflect::Ptr<VorlMCPServer>::Make();
  out->Primitives.reserve(in->Primitives.size());
  for (const VorlMCPServerPrimitive& p : in->Primitives) {
    // A switched-off primitive that a proxy derived is derived again on
    // the next run; only one the user wrote by hand is worth keeping.
    if (p.Allow && !*p.Allow && p.HasDerivedFields()) continue;
    // Copied field by field, so whatever is not named here is dropped. A new field that users
    // write by hand has to be added, or compacting loses it.
    VorlMCPServerPrimitive kept;
    kept.Source = p.Source;
    kept.Name = p.Name;
    kept.Description = p.Description;
    kept.Annotations = cloneDerivedToolAnnotations(p.Annotations);
    if (!p.Parameters.empty()) kept.Parameters = p.Parameters;
    kept.Allow = cloneFlag(p.Allow);
    out->Primitives.push_back(std::move(kept));
  }
  return out;
}

void OAS::SetVorlMCPServerExtension(reflect::Ptr<VorlMCPServer> ext) {
  if (Extensions.IsNil()) Extensions.MakeEmpty();
  // Stored as a typed pointer, the form the getter returns without decoding.
  Extensions[std::string(ExtensionVorlMCPServer)] = Dynamic::Of(std::move(ext));
}

reflect::Ptr<VorlMCPServer> OAS::cacheVorlMCPServerExtension(std::string_view raw) {
  auto ext = reflect::Ptr<VorlMCPServer>::Make();
  // Decodes into a fresh record first: a failure leaves the stored entry alone, and raw may view
  // bytes of the very entry that the next line overwrites.
  if (encoding::json::Unmarshal(raw, ext.get())) return nullptr;
  SetVorlMCPServerExtension(ext);
  return ext;
}

reflect::Ptr<VorlMCPServer> OAS::GetVorlMCPServerExtension() {
  if (Extensions.IsNil()) return nullptr;
  auto it = Extensions.find(ExtensionVorlMCPServer);
  if (it == Extensions.end()) return nullptr;
  const Dynamic& value = it->second;
  if (value.IsNil()) return nullptr;
  // The quick path, taken on each read after the first successful one.
  if (const auto* typed = value.As<reflect::Ptr<VorlMCPServer>>()) return *typed;
  if (const auto* record = value.As<VorlMCPServer>()) {
    // Copied before storing, because record points into the entry that is about to be replaced.
    auto copy = reflect::Ptr<VorlMCPServer>::Make(*record);
    SetVorlMCPServerExtension(copy);
    return copy;
  }
  // Unlike the gateway extension, a value that does not decode stays as it
  // was stored and reads as absent.
  if (const auto* raw = value.As<encoding::json::RawMessage>()) {
    return cacheVorlMCPServerExtension(raw->str());
  }
  if (const auto* bytes = value.As<reflect::Bytes>()) {
    return cacheVorlMCPServerExtension(bytes->str());
  }
  if (const auto* object = value.As<Dynamic::Object>()) {
    std::string text;
    // A generic object is turned into text and decoded like raw JSON, so all untyped forms follow
    // the same decoding rules.
    if (encoding::json::Marshal(*object, &text)) return nullptr;
    return cacheVorlMCPServerExtension(text);
  }
  return nullptr;
}

void OAS::RemoveVorlMCPServerExtension() {
  if (Extensions.IsNil()) return;
  if (auto it = Extensions.find(ExtensionVorlMCPServer); it != Extensions.end()) {
    Extensions.Items().erase(it);
  }
}

void OAS::CompactVorlMCPServerExtension() {
  auto ext = GetVorlMCPServerExtension();
  // An extension that is absent or does not decode is left as it stands.
  if (!ext) return;
  auto compact = CompactVorlMCPServer(ext);
  // When no primitive is left the key goes too, so the document does not carry an empty extension.
  if (compact->Primitives.empty()) {
    RemoveVorlMCPServerExtension();
    return;
  }
  SetVorlMCPServerExtension(std::move(compact));
}

// Having no extension is valid everywhere. With one, the definition must be an MCP proxy, and its
// gateway extension must name an upstream that ParseAdapterTarget accepts; a proxy without a
// gateway extension gets the second error.
base::Error OAS::validateMCPServerExtensionPlacement(bool isMCPProxy) {
  if (!GetVorlMCPServerExtension()) return {};
  if (!isMCPProxy) return base::Errorf("%s is valid only for MCP proxies", ExtensionVorlMCPServer);
  auto gateway = GetVorlExtension();
  if (gateway && ParseAdapterTarget(gateway->Upstream.URL).ok) return {};
  return base::Errorf("%s is valid only for MCP proxies targeting a REST-as-MCP adapter",
                      ExtensionVorlMCPServer);
}

}  // namespace norq::gateway::apidef::oas
