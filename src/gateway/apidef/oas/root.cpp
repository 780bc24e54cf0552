/*
 * Converts the gateway extension between its JSON form, its typed blocks and the classic
 * definition. JSON reading and writing both walk one table of blocks built from the record's json
 * tags, so the two agree on keys, types and offsets. A block that fails to decode leaves an empty
 * typed member and an entry in undecoded, and that entry takes precedence when the extension is
 * written or extracted. Fill overwrites the blocks from a classic definition and drops those
 * entries, while ExtractTo sets a disabled baseline first and lets each decoded block write over
 * it.
 */
#include "gateway/apidef/oas/root.h"

#include <algorithm>
#include <utility>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "encoding/json/document.h"
#include "encoding/json/encode.h"
#include "encoding/json/fields.h"
#include "gateway/apidef/oas/middleware_salvage.h"
#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

// These match, one for one, the records that root.h declares with NORQ_RECORD_EXTERN.
NORQ_RECORD_INSTANCE(State)
NORQ_RECORD_INSTANCE(VersionToID)
NORQ_RECORD_INSTANCE(Versioning)
NORQ_RECORD_INSTANCE(Info)
NORQ_RECORD_INSTANCE(XVorlAPIGateway)

void State::Fill(const apidef::APIDefinition& api) {
  Active = api.Active;
  Internal = api.Internal;
}

void State::ExtractTo(apidef::APIDefinition* api) const {
  api->Active = Active;
  api->Internal = Internal;
}

void Versioning::Fill(const apidef::APIDefinition& api) {
  const apidef::VersionDefinition& v = api.VersionDefinition;
  Enabled = v.Enabled;
  Name = v.Name;
  Default = v.Default;
  Location = v.Location;
  Key = v.Key;
  // Starting from an empty rather than nil slice discards earlier entries and makes a definition
  // without versions encode as [] instead of null.
  Versions = reflect::Slice<VersionToID>::Empty();
  // The map iterates its names in ascending byte order.
  for (const auto& [name, id] : v.Versions) Versions.push_back(VersionToID{name, id});
  StripVersioningData = v.StripVersioningData;
  FallbackToDefault = v.FallbackToDefault;
  UrlVersioningPattern = v.UrlVersioningPattern;
}

void Versioning::ExtractTo(apidef::APIDefinition* api) const {
  apidef::VersionDefinition& v = api->VersionDefinition;
  v.Enabled = Enabled;
  v.Name = Name;
  v.Default = Default;
  v.Location = Location;
  v.Key = Key;
  // The target's old map is dropped before anything is copied, so versions it held earlier don't
  // mix with the ones of this block.
  v.Versions = reflect::Map<std::string, std::string>();
  if (!Versions.empty()) {
    v.Versions.MakeEmpty();
    for (const VersionToID& e : Versions) v.Versions[e.Name] = e.ID;
  }
  v.StripVersioningData = StripVersioningData;
  v.UrlVersioningPattern = UrlVersioningPattern;
  v.FallbackToDefault = FallbackToDefault;
}

void Info::Fill(const apidef::APIDefinition& api) {
  ID = api.APIID;
  DBID = api.Id;
  OrgID = api.OrgID;
  Name = api.Name;
  Expiration = api.Expiration;
  State.Fill(api);
  // Versioning ends up nil when the filled block holds nothing, and its empty but non-nil Versions
  // list doesn't count as content. A Default of "d" alone is enough to keep the block.
  fillBlock(Versioning, [&](oas::Versioning& v) { v.Fill(api); });
}

void Info::ExtractTo(apidef::APIDefinition* api) const {
  api->APIID = ID;
  api->Id = DBID;
  api->OrgID = OrgID;
  api->Name = Name;
  api->Expiration = Expiration;
  State.ExtractTo(api);
  // A nil Versioning still clears the classic versioning fields, so values api held before the
  // call don't survive.
  extractBlock(Versioning, [&](const oas::Versioning& v) { v.ExtractTo(api); });
  api->VersionData.NotVersioned = true;
  api->VersionData.DefaultVersion.clear();
  // The default VersionInfo goes in only when the map has no entries; versions already in api are
  // kept as they are.
  if (api->VersionData.Versions.empty()) {
    api->VersionData.Versions = reflect::Map<std::string, apidef::VersionInfo>::Empty();
    api->VersionData.Versions[""] = apidef::VersionInfo();
  }
}

namespace {

// One block of the extension: its key and where its typed value lives.
struct Block {
  std::string key;
  const reflect::TypeInfo& type;
  size_t offset;
};

// Built once, on first use, from the record's fields in declaration order, which is also the order
// MarshalJSON writes. The list is never freed, so references into it stay valid until the process
// ends.
const std::vector<Block>& blocks() {
  static const std::vector<Block>* list = [] {
    auto* out = new std::vector<Block>();
    for (const reflect::Field& f : reflect::TypeOf<XVorlAPIGateway>().Fields()) {
      std::string key(f.tag.Get("json"));
      // The undecoded map is tagged "-" and is no block of its own; MarshalJSON writes its entries
      // under the keys of the blocks they replace.
      if (key == "-") continue;
      // Cuts the tag options: "middleware,omitempty" becomes "middleware", while "info" has no
      // comma and stays whole.
      key = key.substr(0, key.find(','));
      out->push_back(Block{key, f.Type(), f.offset});
    }
    return out;
  }();
  return *list;
}

// The result points into x and must be used only with b.type, since nothing here checks the type.
// The offset counts bytes, hence the cast to char.
void* blockAddress(XVorlAPIGateway* x, const Block& b) {
  return reinterpret_cast<char*>(x) + b.offset;
}
const void* blockAddress(const XVorlAPIGateway* x, const Block& b) {
  return reinterpret_cast<const char*>(x) + b.offset;
}

// The block a member key names: the exact key, else one that matches
// without regard to case, as the decoder matches record fields.
const Block* blockFor(std::string_view key) {
  for (const Block& b : blocks()) {
    if (b.key == key) return &b;
  }
  for (const Block& b : blocks()) {
    if (encoding::json::EqualFoldKey(b.key, key)) return &b;
  }
  return nullptr;
}

// The only caller has already dealt with null and objects, so the default branch isn't reached
// from it.
std::string_view kindName(encoding::json::Document::Type t) {
  using Type = encoding::json::Document::Type;
  switch (t) {
    case Type::kBool:
      return "bool";
    case Type::kNumber:
      return "number";
    case Type::kString:
      return "string";
    case Type::kArray:
      return "array";
    default:
      return "object";
  }
}

}  // namespace

// Writes to out only after each block has encoded; on an error out keeps its old content.
base::Error XVorlAPIGateway::MarshalJSON(std::string* out) const {
  std::string text = "{";
  bool first = true;
  for (const Block& b : blocks()) {
    const void* value = blockAddress(this, b);
    const reflect::TypeInfo* type = &b.type;
    // This check must come before the nil check: a middleware block that failed to decode has a
    // nil pointer and would otherwise be left out of the output, losing the stored JSON.
    if (auto it = undecoded.find(b.key); it != undecoded.end()) {
      value = &it->second;
      type = &reflect::TypeOf<encoding::json::RawMessage>();
    } else if (b.type.kind() == reflect::Kind::kPointer && b.type.IsNil(value)) {
      continue;
    }
    if (!first) text += ',';
    first = false;
    text += '"';
    // The key is appended without escaping, which relies on the json tags holding plain names.
    text += b.key;
    text += "\":";
    if (auto err = encoding::json::AppendValue(&text, *type, value)) return err;
  }
  text += '}';
  *out = std::move(text);
  return {};
}

// Null succeeds and changes nothing. Blocks that data doesn't mention also keep their current
// value and any undecoded entry.
base::Error XVorlAPIGateway::UnmarshalJSON(std::string_view data) {
  encoding::json::Document doc;
  if (auto err = encoding::json::Document::Parse(data, &doc)) return err;
  if (doc.IsNull()) return {};
  if (doc.type() != encoding::json::Document::Type::kObject) {
    return base::Errorf("json: cannot unmarshal %s into Go value of type oas.XVorlAPIGateway",
                        kindName(doc.type()));
  }
  for (const auto& [key, value] : doc.Members()) {
    const Block* b = blockFor(key);
    // Members that name no block are skipped without an error and don't reappear when the
    // extension is written.
    if (b == nullptr) continue;
    std::string text;
    if (auto err = value.Encode(&text)) return err;
    void* field = blockAddress(this, *b);
    if (encoding::json::UnmarshalValue(text, b->type, field)) {
      // What was decoded before the failure is not trusted: the block is
      // kept as read instead.
      b->type.ops().destroy(field);
      // The member belongs to a live object, so it has to be constructed again right after
      // destroy, before anything reads it or the extension's destructor runs.
      b->type.ops().construct(field);
      // Stored under the block's own key, not the spelling in data, because MarshalJSON and
      // ExtractTo look it up by that key.
      undecoded[b->key] = encoding::json::RawMessage(text);
    } else {
      // When a key occurs twice, such as "info" and then "INFO", a later value that decodes
      // removes the raw text kept for the earlier one.
      undecoded.erase(b->key);
    }
  }
  return {};
}

std::vector<std::string> XVorlAPIGateway::UndecodedBlocks() const {
  std::vector<std::string> keys;
  for (const auto& [key, raw] : undecoded) keys.push_back(key);
  return keys;
}

void XVorlAPIGateway::Fill(const apidef::APIDefinition& api) {
  // Cleared first because a leftover entry would hide the freshly filled block from both
  // MarshalJSON and ExtractTo.
  undecoded = reflect::Map<std::string, encoding::json::RawMessage>();
  Info.Fill(api);
  Upstream.Fill(api);
  Server.Fill(api);
  fillBlock(Middleware, [&](oas::Middleware& m) { m.Fill(api); });
  ErrorOverrides.reset();
  // The block stays nil only when overrides are disabled and none are defined. Disabled with an
  // entry for "500" still gives a block, so the entry isn't lost.
  if (!api.ErrorOverridesDisabled || !api.ErrorOverrides.empty()) {
    ErrorOverrides.Allocate().Fill(api);
  }
}

void XVorlAPIGateway::ExtractTo(apidef::APIDefinition* api) const {
  // Has to run before the sections, which overwrite the flags they map; after them it would undo
  // their work.
  api->SetDisabledFlags();
  // A block kept as read writes nothing: its empty typed stand-in would
  // switch features off (or leave an API without its settings) that the
  // stored block may well switch on.
  auto decoded = [&](std::string_view key) { return !undecoded.contains(std::string(key)); };
  if (decoded(kInfoBlock)) Info.ExtractTo(api);
  if (decoded(kUpstreamBlock)) Upstream.ExtractTo(api);
  if (decoded(kServerBlock)) Server.ExtractTo(api);
  if (decoded(kMiddlewareBlock)) {
    extractBlock(Middleware, [&](const oas::Middleware& m) { m.ExtractTo(api); });
  } else {
    // Middleware is the one block that gets further handling when undecoded: the call receives the
    // whole extension, raw text included, along with the definition.
    extractUndecodedGlobalPlugins(*this, api);
  }
  // This return skips just the error overrides because they come last; a section added below it
  // would be skipped as well.
  if (!decoded(kErrorOverridesBlock)) return;
  if (ErrorOverrides) {
    ErrorOverrides->ExtractTo(api);
  } else {
    api->ErrorOverridesDisabled = true;
    api->ErrorOverrides = apidef::ErrorOverridesMap();
  }
}

}  // namespace norq::gateway::apidef::oas
