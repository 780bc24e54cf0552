/*
 * Reads typed settings out of a JSON object, one named member at a time. Open parses the text and
 * passes the value to FromValue, which takes an object or null and keeps the short type name for
 * messages. The typed readers look a member up through Find and report a wrong kind through
 * TypeError; the scalar ones write their field only once the value has passed. Record makes a
 * decoder for a nested object and extends the prefix, so errors deeper down still show the whole
 * path.
 */
#include "kv/settings_decoder.h"

#include "base/gofmt.h"
#include "base/strconv.h"

namespace norq::kv {

namespace {

// Go's strings.EqualFold for the ASCII names settings use.
bool EqualFold(std::string_view a, std::string_view b) {
  // Only A to Z are folded; other bytes must match exactly, so equal lengths are required.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string ShortName(const std::string& go_type) {
  // "env.Config" becomes "Config"; a name without a dot is kept whole.
  size_t dot = go_type.rfind('.');
  return dot == std::string::npos ? go_type : go_type.substr(dot + 1);
}

}  // namespace

base::Error SettingsDecoder::Open(std::string_view raw, std::string go_type, SettingsDecoder* out) {
  *out = SettingsDecoder();
  JsonValue v;
  if (auto err = DecodeWhole(raw, &v)) return err;
  return FromValue(std::move(v), std::move(go_type), out);
}

base::Error SettingsDecoder::FromValue(JsonValue v, std::string go_type, SettingsDecoder* out) {
  *out = SettingsDecoder();
  // Null counts as an empty record: root_ stays at its default, and later lookups find nothing.
  if (v.kind == JsonValue::Kind::kNull) {
    out->struct_name_ = ShortName(go_type);
    return base::Error();
  }
  if (v.kind != JsonValue::Kind::kObject) {
    // This message carries the full type name, "env.Config", while field errors use the short one.
    return base::Errorf("json: cannot unmarshal %s into Go value of type %s", v.KindName(),
                        go_type);
  }
  out->root_ = std::move(v);
  out->struct_name_ = ShortName(go_type);
  return base::Error();
}

const JsonValue* SettingsDecoder::Find(std::string_view key) const {
  auto exact = root_.members.find(std::string(key));
  if (exact != root_.members.end()) return &exact->second;
  // The map is sorted by byte value, so among several names that differ only in case the first in
  // that order wins: for key "prefix", "PREFIX" comes before "Prefix". The returned pointer refers
  // into root_ and lasts only while this decoder keeps its value.
  for (const auto& [name, value] : root_.members) {
    if (EqualFold(name, key)) return &value;
  }
  return nullptr;
}

base::Error SettingsDecoder::TypeError(const JsonValue& v, std::string_view key,
                                       std::string_view go_type) const {
  std::string what = v.KindName();
  // Go names the number only when it failed to fit a numeric field.
  if (v.kind == JsonValue::Kind::kNumber && go_type == "int") what += " " + v.text;
  // For key "port" in a record reached through "auth", the field part reads "auth.port" after the
  // struct name.
  return base::Errorf("json: cannot unmarshal %s into Go struct field %s.%s%s of type %s", what,
                      struct_name_, field_prefix_, key, go_type);
}

base::Error SettingsDecoder::String(std::string_view key, std::string* field) const {
  const JsonValue* v = Find(key);
  if (v == nullptr || v->kind == JsonValue::Kind::kNull) return base::Error();
  if (v->kind != JsonValue::Kind::kString) return TypeError(*v, key, "string");
  *field = v->text;
  return base::Error();
}

base::Error SettingsDecoder::Bool(std::string_view key, bool* field) const {
  const JsonValue* v = Find(key);
  if (v == nullptr || v->kind == JsonValue::Kind::kNull) return base::Error();
  if (v->kind != JsonValue::Kind::kBool) return TypeError(*v, key, "bool");
  *field = v->boolean;
  return base::Error();
}

base::Error SettingsDecoder::Int(std::string_view key, int64_t* field) const {
  const JsonValue* v = Find(key);
  if (v == nullptr || v->kind == JsonValue::Kind::kNull) return base::Error();
  if (v->kind != JsonValue::Kind::kNumber) return TypeError(*v, key, "int");
  // Parsing goes into a local, so a number such as 1.5, which is refused, leaves the field
  // unchanged.
  int64_t n;
  if (base::ParseInt(v->text, 10, 64, &n)) return TypeError(*v, key, "int");
  *field = n;
  return base::Error();
}

base::Error SettingsDecoder::StringMap(std::string_view key,
                                       std::map<std::string, std::string>* field) const {
  const JsonValue* v = Find(key);
  if (v == nullptr) return base::Error();
  if (v->kind == JsonValue::Kind::kNull) {
    // Unlike the scalar readers, null empties the field here, whereas an absent member leaves it
    // alone.
    field->clear();
    return base::Error();
  }
  if (v->kind != JsonValue::Kind::kObject) return TypeError(*v, key, "map[string]string");
  // Entries are added to what the map already holds, replacing equal names. An item of the wrong
  // kind stops the loop, but the entries before it have been written.
  for (const auto& [name, item] : v->members) {
    if (item.kind == JsonValue::Kind::kNull) continue;
    if (item.kind != JsonValue::Kind::kString) {
      return TypeError(item, key, "string");
    }
    (*field)[name] = item.text;
  }
  return base::Error();
}

void SettingsDecoder::Raw(std::string_view key, std::string* field) const {
  const JsonValue* v = Find(key);
  // The text is produced from the parsed value, whose members are kept sorted, so the input's
  // spacing and member order are lost. A null member is written out too, not skipped.
  if (v != nullptr) *field = EncodeJson(*v, false);
}

base::Error SettingsDecoder::Record(std::string_view key, const std::string& go_type,
                                    SettingsDecoder* out) const {
  *out = SettingsDecoder();
  // Name and prefix are set before the lookup, so an empty record has them as well. out must be a
  // different decoder, because the reset above would otherwise clear root_ before it is searched.
  out->struct_name_ = ShortName(go_type);
  // A record "tls" inside "auth" gets the prefix "auth.tls.".
  out->field_prefix_ = field_prefix_ + std::string(key) + ".";
  const JsonValue* v = Find(key);
  if (v == nullptr || v->kind == JsonValue::Kind::kNull) return base::Error();
  if (v->kind != JsonValue::Kind::kObject) return TypeError(*v, key, go_type);
  // A copy, so the nested decoder does not depend on the lifetime of this one.
  out->root_ = *v;
  return base::Error();
}

}  // namespace norq::kv
