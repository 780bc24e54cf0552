/*
 * Reads and writes the model's objects from the description of their shadow records. An ObjectPlan
 * turns a description into key lists once; Decode then fills a shadow record and collects the
 * other members as extensions, while PutFields lays the set fields into an ObjectMap, which yields
 * JSON text or a generic value. The writing order matters: extensions go in first, so a fixed
 * field put later under the same key wins. EntryTexts serves containers with free keys by handing
 * out each member's text.
 */
#include "openapi3/object_codec.h"

#include <algorithm>

#include "encoding/json/canonical.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/fields.h"
#include "encoding/json/known_valid.h"
#include "encoding/json/object_members.h"
#include "encoding/json/quick_valid.h"
#include "encoding/json/string_codec.h"

namespace norq::openapi3::internal {

namespace json = encoding::json;

void ObjectMap::PutExtensions(const Extensions& ext) {
  for (const auto& [k, v] : ext) Put(k, reflect::TypeOf<reflect::Dynamic>(), &v);
}

void ObjectMap::Put(std::string key, const reflect::TypeInfo& type, const void* value) {
  entries_.insert_or_assign(std::move(key), Entry{&type, value});
}

void ObjectMap::PutGeneric(std::string key, const reflect::Dynamic& value) {
  Put(std::move(key), reflect::TypeOf<reflect::Dynamic>(), &value);
}

base::Error ObjectMap::WriteJSON(std::string* out) const {
  std::string s;
  s.push_back('{');
  bool first = true;
  for (const auto& [k, e] : entries_) {
    if (!first) s.push_back(',');
    first = false;
    json::AppendQuoted(s, k, true);
    s.push_back(':');
    if (auto err = json::AppendValue(&s, *e.type, e.value)) return err;
  }
  s.push_back('}');
  *out = std::move(s);
  json::MarkCompact(*out);
  return {};
}

reflect::Dynamic ObjectMap::Generic() const {
  reflect::Dynamic::Object obj = reflect::Dynamic::Object::Empty();
  for (const auto& [k, e] : entries_) {
    if (e.type == &reflect::TypeOf<reflect::Dynamic>()) {
      obj[k] = *static_cast<const reflect::Dynamic*>(e.value);
      continue;
    }
    std::shared_ptr<void> copy = e.type->New();
    e.type->Copy(copy.get(), e.value);
    obj[k] = reflect::Dynamic(*e.type, std::move(copy));
  }
  return reflect::Dynamic::Of(std::move(obj));
}

ObjectPlan::ObjectPlan(const reflect::TypeInfo& shadow, bool has_origin,
                       std::vector<std::string> extra_fixed)
    : shadow_(shadow), fixed_(std::move(extra_fixed)) {
  for (const reflect::Field& f : shadow.Fields()) {
    reflect::TagValue tag(f.tag.Get("json"));
    if (tag.Name() == "-" || tag.Name().empty()) continue;
    fixed_.push_back(tag.Name());
    own_.push_back(tag.Name());
    // The origin is read into its field and kept out of the extensions, but without an entry in
    // keys_ PutFields never writes it.
    if (tag.Name() == kOriginKey) continue;
    std::string oas = f.tag.Get("oas");
    // The key is in the fixed list by now, so a skipped field is still read and barred from the
    // extensions.
    if (oas == "skip") continue;
    keys_.push_back(Key{tag.Name(), &f.Type(), f.offset, oas == "always"});
  }
  // A shadow with an origin field has listed the key above already; the search and the erasing
  // bear a repeated key.
  if (has_origin) {
    fixed_.emplace_back(kOriginKey);
    own_.emplace_back(kOriginKey);
  }
  std::sort(fixed_.begin(), fixed_.end());
  std::sort(own_.begin(), own_.end());
}

base::Error ObjectPlan::Decode(std::string_view data, void* fresh, Extensions* ext,
                               void (*inspect)(const Extensions& all, void* fresh)) const {
  // The members that are no field of the shadow are heard as the decoder
  // passes them, so the text is read once here; once decoding started the
  // text is known valid, and so is each member's value.
  const bool canonical = json::KnownValid::HoldsCanonical(data);
  Extensions all;
  const json::MemberVisitor others = [&](std::string_view key, std::string_view value) {
    // The comparison is exact: a member "Schema" does not count as the field "schema" and is
    // collected here.
    if (std::binary_search(own_.begin(), own_.end(), key)) return;
    json::KnownValid known(value, canonical);
    reflect::Dynamic v;
    (void)json::Unmarshal(value, &v);
    all[std::string(key)] = std::move(v);
  };
  if (auto err = json::UnmarshalValueMembers(data, shadow_, fresh, others)) {
    return unmarshalError(err);
  }
  if (inspect) inspect(all, fresh);
  // The shadow's own keys never got into the map, so this matters for the extra fixed keys, which
  // inspect had to see first.
  for (const std::string& k : fixed_) all.erase(k);
  if (all.empty()) all.SetNil();
  *ext = std::move(all);
  return {};
}

void ObjectPlan::PutFields(ObjectMap& m, const void* v) const {
  for (const Key& k : keys_) {
    const void* field = static_cast<const char*>(v) + k.offset;
    if (k.always || !k.type->IsEmpty(field)) m.Put(k.name, *k.type, field);
  }
}

// For example, "into Go struct field ParameterBis.name of type string" becomes "into
// Parameter.name of type string". A changed message comes back as a new error made from the text
// alone.
base::Error unmarshalError(base::Error err) {
  if (!err) return err;
  std::string msg = err.Message();
  size_t at = msg.find("Bis");
  // Needs text on both sides: a message that starts or ends with its first "Bis" stays as it is.
  if (at == std::string::npos || at == 0 || at + 3 >= msg.size()) return err;
  std::string before = msg.substr(0, at);
  std::string after = msg.substr(at + 3);
  static constexpr std::string_view kPhrase = " Go struct field ";
  if (size_t p = before.find(kPhrase); p != std::string::npos) {
    // GCC 12 at -O2 warns falsely (-Wrestrict) that replacing part of a
    // string with a shorter literal may overlap (its bug 105329); clang
    // has no such warning group.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    before.replace(p, kPhrase.size(), " ");
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
  }
  // Searches from the start after each removal, so a "Bis" formed by joining the remains goes too.
  for (size_t p; (p = after.find("Bis")) != std::string::npos;) after.erase(p, 3);
  return base::New(before + after);
}

bool IsCanonicalObject(std::string_view data) {
  return (data == "null" || data.starts_with('{')) && json::IsCanonical(data);
}

bool EntryTexts(std::string_view data, std::vector<EntryText>* out,
                std::vector<std::string>* held) {
  out->clear();
  held->clear();
  std::string_view key;
  std::string_view value;
  // Members are taken in text order without sorting; the promised ascending order rests on the
  // canonical form.
  if (IsCanonicalObject(data)) {
    json::ObjectMembers members(data);
    while (members.Next(&key, &value)) out->push_back(EntryText{std::string(key), value});
    return true;
  }
  // QuickValid must go first: on blank data the search would return npos, which is no index.
  if (!json::QuickValid(data) || data[data.find_first_not_of(" \t\r\n")] != '{') return false;
  json::ObjectMembers members(data);
  // A later member under the same key replaces an earlier one, as in the
  // generic map.
  std::map<std::string, std::string_view> latest;
  while (members.Next(&key, &value)) latest.insert_or_assign(std::string(key), value);
  // Reserved, so that the texts stay where the entries point.
  held->reserve(latest.size());
  // For {"b":1,"a":2,"b":3} this gives a with 2, then b with 3.
  for (const auto& [k, text] : latest) {
    std::string& canonical = held->emplace_back();
    // *out may hold earlier entries by now, so callers must ignore it on false.
    if (!json::AppendCanonical(text, &canonical)) return false;
    out->push_back(EntryText{k, canonical});
  }
  return true;
}

base::Error EncodeGeneric(const reflect::Dynamic& v, std::string* out) {
  return json::Marshal(v, out);
}

}  // namespace norq::openapi3::internal
