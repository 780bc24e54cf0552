#include "gateway/apidef/oas/oas.h"

#include <utility>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/raw_message.h"
#include "gateway/apidef/oas/main_version.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/apidef/oas/security.h"
#include "openapi3/loader.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(XVorlStreaming)
NORQ_RECORD_INSTANCE(OAS)

namespace {

using reflect::Dynamic;

// The entry under key, or null when there is none or it holds nil.
Dynamic* entry(openapi3::Extensions& ext, std::string_view key) {
  if (ext.IsNil()) return nullptr;
  auto it = ext.find(key);
  if (it == ext.end() || it->second.IsNil()) return nullptr;
  return &it->second;
}

// The typed record an entry holds, typing raw JSON text and generic maps
// (and storing the record back); null for an entry of any other kind,
// which stays as it is. Decoding errors are not reported: what decoded
// stays, and a text that is not JSON gives an empty record, unless
// keep_undecodable is set: such a text then stays as it is, and null is
// returned as for an entry of another kind.
template <class X>
reflect::Ptr<X> typedEntry(openapi3::Extensions& ext, std::string_view key,
                           bool keep_undecodable = false) {
  Dynamic* e = entry(ext, key);
  if (e == nullptr) return nullptr;
  if (const auto* typed = e->As<reflect::Ptr<X>>()) return *typed;
  std::string text;
  if (const auto* raw = e->As<encoding::json::RawMessage>()) {
    text = raw->str();
  } else if (const auto* map = e->As<Dynamic::Object>()) {
    if (encoding::json::Marshal(*map, &text)) text.clear();
  } else {
    return nullptr;
  }
  auto record = reflect::Ptr<X>::Make();
  if (encoding::json::Unmarshal(text, record.get()) && keep_undecodable) return nullptr;
  *e = Dynamic::Of(record);
  return record;
}

template <class X>
void setEntry(openapi3::Extensions& ext, std::string_view key, reflect::Ptr<X> value) {
  if (ext.IsNil()) ext.MakeEmpty();
  ext[std::string(key)] = Dynamic::Of(std::move(value));
}

void removeEntry(openapi3::Extensions& ext, std::string_view key) {
  if (ext.IsNil()) return;
  if (auto it = ext.find(key); it != ext.end()) ext.Items().erase(it);
}

// Reports every block of the extension that was kept as read, with the
// decoder's reason, so that an operator can find and mend the stored
// definition.
void logUndecodedBlocks(const XVorlAPIGateway& ext, const openapi3::T& doc) {
  for (const std::string& key : ext.UndecodedBlocks()) {
    base::Error reason;
    for (const reflect::Field& f : reflect::TypeOf<XVorlAPIGateway>().Fields()) {
      const std::string tag(f.tag.Get("json"));
      if (tag.substr(0, tag.find(',')) != key) continue;
      auto scratch = f.Type().ops().make();
      const auto& raw = ext.undecoded.find(key)->second;
      reason = encoding::json::UnmarshalValue(raw.view(), f.Type(), scratch.get());
    }
    std::string title = doc.Info ? doc.Info->Title : std::string();
    log()
        .WithError(reason)
        .WithField("apiID", ext.Info.ID)
        .WithField("apiName", ext.Info.Name.empty() ? title : ext.Info.Name)
        .WithField("block", key)
        .Error("gateway extension block could not be decoded; it is kept as stored");
  }
}

// What kind of value an entry holds, for the log.
std::string_view entryKind(const Dynamic& e) {
  if (e.As<encoding::json::RawMessage>()) return "raw";
  if (e.As<std::string>()) return "text";
  if (e.As<Dynamic::List>()) return "array";
  if (e.As<bool>()) return "bool";
  if (e.As<double>() || e.As<reflect::Number>()) return "number";
  return "value";
}

// The deep emptiness test of a document object, through its field record.
template <class Bis, class O>
bool shouldOmitObject(const reflect::Ptr<O>& p) {
  if (!p) return true;
  return ShouldOmit(O::ShadowType(), static_cast<const Bis*>(p.get()));
}

// A generic value copied so that it shares nothing with the source; typed
// values are copied through their JSON form.
Dynamic deepCopy(const Dynamic& v) {
  if (v.IsNil()) return v;
  if (const auto* obj = v.As<Dynamic::Object>()) {
    Dynamic::Object copy = obj->IsNil() ? Dynamic::Object() : Dynamic::Object::Empty();
    for (const auto& [k, e] : *obj) copy[k] = deepCopy(e);
    return Dynamic::Of(std::move(copy));
  }
  if (const auto* list = v.As<Dynamic::List>()) {
    Dynamic::List copy = list->IsNil() ? Dynamic::List() : Dynamic::List::Empty();
    for (const Dynamic& e : *list) copy.push_back(deepCopy(e));
    return Dynamic::Of(std::move(copy));
  }
  const reflect::TypeInfo& t = *v.Type();
  auto fresh = t.ops().make();
  if (t.PlainScalar() || t.kind() == reflect::Kind::kBytes) {
    t.ops().copy(fresh.get(), v.Value());
    return Dynamic(t, std::move(fresh));
  }
  std::string text;
  if (encoding::json::AppendValue(&text, t, v.Value()) ||
      encoding::json::UnmarshalValue(text, t, fresh.get())) {
    t.ops().copy(fresh.get(), v.Value());
  }
  return Dynamic(t, std::move(fresh));
}

}  // namespace

reflect::Ptr<XVorlAPIGateway> OAS::GetVorlExtension() {
  const Dynamic* before = entry(Extensions, ExtensionVorlAPIGateway);
  const bool typed = before != nullptr && before->As<reflect::Ptr<XVorlAPIGateway>>() != nullptr;
  // An entry that cannot be typed stays as stored, as a block that does
  // not decode does; an empty record in its place would read as an API
  // without authentication.
  auto ext = typedEntry<XVorlAPIGateway>(Extensions, ExtensionVorlAPIGateway, true);
  if (ext && !typed) logUndecodedBlocks(*ext, *this);
  return ext;
}

void OAS::SetVorlExtension(reflect::Ptr<XVorlAPIGateway> ext) {
  setEntry(Extensions, ExtensionVorlAPIGateway, std::move(ext));
}

void OAS::RemoveVorlExtension() { removeEntry(Extensions, ExtensionVorlAPIGateway); }

reflect::Ptr<XVorlStreaming> OAS::GetVorlStreamingExtension() {
  return typedEntry<XVorlStreaming>(Extensions, ExtensionVorlStreaming);
}

void OAS::SetVorlStreamingExtension(reflect::Ptr<XVorlStreaming> ext) {
  setEntry(Extensions, ExtensionVorlStreaming, std::move(ext));
}

void OAS::RemoveVorlStreamingExtension() { removeEntry(Extensions, ExtensionVorlStreaming); }

reflect::Ptr<oas::Middleware> OAS::GetVorlMiddleware() {
  auto ext = GetVorlExtension();
  if (!ext) return nullptr;
  return ext->Middleware;
}

void OAS::Initialize() {
  GetVorlExtension();
  GetVorlStreamingExtension();
  GetVorlMCPServerExtension();
  initializeVendorSchemes(*this);
}

base::Error OAS::Clone(OAS* out) const {
  openapi3::T plain = *this;
  plain.Extensions = openapi3::Extensions();
  std::string text;
  if (auto err = plain.MarshalJSON(&text)) return err;
  openapi3::T copy;
  if (auto err = copy.UnmarshalJSON(text)) return err;
  // References that resolved in the source resolve in the copy; one that
  // does not (an external document) stays as its reference text.
  openapi3::Loader loader;
  (void)loader.ResolveRefsIn(copy, url);
  copy.url = url;
  if (!Extensions.IsNil()) {
    copy.Extensions = openapi3::Extensions::Empty();
    for (const auto& [key, value] : Extensions) copy.Extensions[key] = deepCopy(value);
  }
  *out = OAS(std::move(copy));
  return {};
}

base::Error OAS::MarshalJSON(std::string* out) const {
  const bool drop_docs = ExternalDocs && shouldOmitObject<openapi3::ExternalDocsBis>(ExternalDocs);
  const bool drop_license =
      Info && Info->License && shouldOmitObject<openapi3::LicenseBis>(Info->License);
  bool has_bytes = false;
  for (const auto& [key, value] : Extensions) {
    if (key != ExtensionVorlAPIGateway && value.As<reflect::Bytes>()) has_bytes = true;
  }
  if (!drop_docs && !drop_license && !has_bytes) return openapi3::T::MarshalJSON(out);
  // The cleaned view shares everything it does not change with this
  // document, which stays as it is.
  openapi3::T view = *this;
  if (drop_docs) view.ExternalDocs.reset();
  if (drop_license) {
    auto info = reflect::Ptr<openapi3::Info>::Make(*Info);
    info->License.reset();
    view.Info = std::move(info);
  }
  if (has_bytes) {
    for (auto& [key, value] : view.Extensions.Items()) {
      if (key == ExtensionVorlAPIGateway) continue;
      if (const auto* bytes = value.As<reflect::Bytes>()) {
        value = Dynamic::Of(encoding::json::RawMessage(bytes->str()));
      }
    }
  }
  return view.openapi3::T::MarshalJSON(out);
}

void OAS::Fill(const apidef::APIDefinition& api) {
  auto ext = GetVorlExtension();
  if (!ext) {
    ext = reflect::Ptr<XVorlAPIGateway>::Make();
    SetVorlExtension(ext);
  }
  ext->Fill(api);
  if (auto it = api.VersionData.Versions.find(std::string());
      it != api.VersionData.Versions.end()) {
    fillPathsAndOperations(it->second.ExtendedPaths);
  } else {
    fillPathsAndOperations(apidef::ExtendedPathsSet());
  }
  fillSecurity(api);
  if (shouldOmit(ext)) RemoveVorlExtension();
  if (shouldOmit(Extensions)) Extensions = openapi3::Extensions();
  if (ExternalDocs && shouldOmitObject<openapi3::ExternalDocsBis>(ExternalDocs))
    ExternalDocs.reset();
}

void OAS::ExtractTo(apidef::APIDefinition* api) {
  auto ext = GetVorlExtension();
  if (!ext) {
    if (const Dynamic* stored = entry(Extensions, ExtensionVorlAPIGateway)) {
      extractUndecodableExtension(*stored, api);
      return;
    }
  }
  const bool temporary = !ext;
  if (temporary) {
    // An absent extension reads as an empty one, stored while the sections
    // read it; the extensions map made for it stays, empty.
    ext = reflect::Ptr<XVorlAPIGateway>::Make();
    SetVorlExtension(ext);
  }
  ext->ExtractTo(api);
  extractSecurityTo(api);
  apidef::VersionInfo main;
  if (auto it = api->VersionData.Versions.find(std::string());
      it != api->VersionData.Versions.end()) {
    main = it->second;
  }
  main.UseExtendedPaths = true;
  extractPathsAndOperations(&main.ExtendedPaths);
  if (api->VersionData.Versions.IsNil()) api->VersionData.Versions.MakeEmpty();
  api->VersionData.Versions[""] = std::move(main);
  if (temporary) RemoveVorlExtension();
}

void OAS::extractUndecodableExtension(const reflect::Dynamic& stored,
                                      apidef::APIDefinition* api) const {
  // As for a block kept as read: nothing of the extension is applied, the
  // classic definition keeps the settings it had, and it is never left
  // open because its authentication settings could not be read.
  log()
      .WithField("apiName", Info ? Info->Title : std::string())
      .WithField("extension", std::string(ExtensionVorlAPIGateway))
      .WithField("kind", std::string(entryKind(stored)))
      .Error("gateway extension could not be decoded; it is kept as stored and not converted");
  api->UseKeylessAccess = false;
  ensureMainVersion(api).UseExtendedPaths = true;
}

}  // namespace norq::gateway::apidef::oas
