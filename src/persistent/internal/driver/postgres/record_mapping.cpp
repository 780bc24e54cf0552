/*
 * Moves values between typed records and loosely typed maps by way of runtime type information.
 * For reading, mapStruct and convertAt call each other down through nested values, and one
 * unsupported type fails the whole conversion. For writing, setField and copyStructValues find a
 * slot with fieldByName and fill it through assignOrConvert; a name or value that does not fit is
 * passed over without an error. The query and "$set" helpers build on setField, and ensureID
 * settles the identifier. Records are changed in place.
 */
#include "persistent/internal/driver/postgres/record_mapping.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "velmar/utils/capabilities.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

using reflect::Dynamic;
using reflect::Kind;
using reflect::TypeInfo;

// A copy of the value at v, of type t, as an interface value.
Dynamic copyOf(const TypeInfo& t, const void* v) {
  Dynamic d(t, t.New());
  t.Copy(d.Mutable(), v);
  return d;
}

base::Error unsupported(const TypeInfo& t) {
  return base::Errorf("unsupported type: %s", t.String());
}

// Declared ahead because mapStruct and convertAt call each other.
base::Error convertAt(const TypeInfo& t, const void* v, Dynamic* out);

// Embedded records are not flattened: they appear as a nested map under their own key. The result
// is handed over only when every field converted.
base::Error mapStruct(const TypeInfo& t, const void* v, Dynamic::Object* out) {
  Dynamic::Object m;
  for (const reflect::Field& f : t.Fields()) {
    if (!f.Exported()) continue;
    const std::string tag = f.tag.Get("json");
    if (tag == "-") continue;
    // "name,omitempty" gives name, and ",omitempty" gives an empty key that falls back to the
    // field's name. The options after the comma have no effect, so zero values are kept.
    std::string key = tag.substr(0, tag.find(','));
    if (key.empty()) key = f.name;
    Dynamic value;
    if (base::Error err = convertAt(f.Type(), f.Address(v), &value)) return err;
    m[key] = std::move(value);
  }
  *out = std::move(m);
  return {};
}

base::Error convertAt(const TypeInfo& t0, const void* v0, Dynamic* out) {
  const TypeInfo* t = &t0;
  const void* v = v0;
  // One pointer level is removed. A pointer to a pointer therefore reaches the default branch and
  // is copied as a pointer.
  if (t->kind() == Kind::kPointer) {
    v = t->Pointee(v);
    if (v == nullptr) {
      *out = Dynamic();
      return {};
    }
    t = &t->Elem();
  }
  switch (t->kind()) {
    case Kind::kBytes: {
      const reflect::Bytes& b = t->BytesOf(v);
      // Bytes become a list of uint8 values, the same shape as other slices.
      Dynamic::List list;
      list.MakeEmpty();
      for (unsigned char c : b.str()) list.push_back(Dynamic::Of(uint8_t(c)));
      *out = Dynamic::Of(std::move(list));
      return {};
    }
    case Kind::kSlice:
    case Kind::kArray: {
      Dynamic::List list;
      list.MakeEmpty();
      const TypeInfo& et = t->Elem();
      const size_t n = t->Len(v);
      for (size_t i = 0; i < n; ++i) {
        Dynamic e;
        if (base::Error err = convertAt(et, t->Index(v, i), &e)) return err;
        list.push_back(std::move(e));
      }
      *out = Dynamic::Of(std::move(list));
      return {};
    }
    case Kind::kMap: {
      // The target map is keyed by text, so a map with other keys is copied whole and its values
      // are not converted.
      if (t->Key().kind() != Kind::kString) {
        *out = copyOf(*t, v);
        return {};
      }
      Dynamic::Object m;
      m.MakeEmpty();
      base::Error err;
      const TypeInfo& kt = t->Key();
      const TypeInfo& et = t->Elem();
      t->MapRange(v, [&](const void* k, const void* val) {
        // The callback cannot stop the walk, so after the first error the remaining entries are
        // skipped here and the half-built map is dropped below.
        if (err) return;
        Dynamic e;
        err = convertAt(et, val, &e);
        m[kt.Str(k)] = std::move(e);
      });
      if (err) return err;
      *out = Dynamic::Of(std::move(m));
      return {};
    }
    case Kind::kStruct: {
      Dynamic::Object m;
      if (base::Error err = mapStruct(*t, v, &m)) return err;
      *out = Dynamic::Of(std::move(m));
      return {};
    }
    case Kind::kInterface:
      // A slot of the any-value type is taken as it is.
      *out = t->DynamicOf(v);
      return {};
    case Kind::kInvalid:
    case Kind::kUintptr:
      return unsupported(*t);
    // Numbers, text, booleans and times end here and keep their exact type.
    default:
      *out = copyOf(*t, v);
      return {};
  }
}

bool numeric(Kind k) {
  return reflect::IsSignedInt(k) || reflect::IsUnsignedInt(k) || reflect::IsFloat(k);
}

// Go's assignment, else conversion, of src into the slot dst of type dt;
// false when neither applies.
bool assignOrConvert(const TypeInfo& dt, void* dst, const TypeInfo& st, const void* src) {
  // Types are told apart by address, so this holds only for the very same type.
  if (&dt == &st) {
    dt.Copy(dst, src);
    return true;
  }
  if (dt.kind() == Kind::kInterface) {
    // The slot receives its own copy and does not refer to the source afterwards.
    dt.DynamicOf(dst) = copyOf(st, src);
    return true;
  }
  const Kind dk = dt.kind(), sk = st.kind();
  // Numbers convert among themselves by plain casts: 2.9 goes into an integer slot as 2, and -1
  // reaches an unsigned slot's setter as 18446744073709551615.
  if (numeric(dk) && numeric(sk)) {
    if (reflect::IsSignedInt(sk)) {
      const int64_t i = st.GetInt(src);
      if (reflect::IsSignedInt(dk))
        dt.SetInt(dst, i);
      else if (reflect::IsUnsignedInt(dk))
        dt.SetUint(dst, uint64_t(i));
      else
        dt.SetFloat(dst, double(i));
    } else if (reflect::IsUnsignedInt(sk)) {
      const uint64_t u = st.GetUint(src);
      if (reflect::IsSignedInt(dk))
        dt.SetInt(dst, int64_t(u));
      else if (reflect::IsUnsignedInt(dk))
        dt.SetUint(dst, u);
      else
        dt.SetFloat(dst, double(u));
    } else {
      const double f = st.GetFloat(src);
      if (reflect::IsSignedInt(dk))
        dt.SetInt(dst, int64_t(f));
      else if (reflect::IsUnsignedInt(dk))
        dt.SetUint(dst, uint64_t(f));
      else
        dt.SetFloat(dst, f);
    }
    return true;
  }
  if (dk == Kind::kString && sk == Kind::kString) {
    dt.Str(dst) = st.Str(src);
    return true;
  }
  if (dk == Kind::kBool && sk == Kind::kBool) {
    dt.SetBool(dst, st.GetBool(src));
    return true;
  }
  if (dk == Kind::kString && sk == Kind::kBytes) {
    const reflect::Bytes& b = st.BytesOf(src);
    dt.Str(dst) = b.str();
    return true;
  }
  if (dk == Kind::kBytes && sk == Kind::kString) {
    const std::string& s = st.Str(src);
    dt.BytesOf(dst) = reflect::Bytes(s);
    return true;
  }
  if (dk == Kind::kTime && sk == Kind::kTime) {
    dt.TimeOf(dst) = st.TimeOf(src);
    return true;
  }
  // Pairs without a rule end here, such as a number for a text slot or a plain value for a pointer
  // slot. Nothing has been written to dst by then.
  return false;
}

// The field called name of the record t at v, promoted fields of embedded
// records included (the shallowest wins, as in Go); null when none.
void* fieldByName(const TypeInfo& t, void* v, std::string_view name, const TypeInfo** ft,
                  bool* exported) {
  // The record's own fields are tried before embedded ones. A field that is not exported still
  // ends the search, and the callers then decline to write it.
  for (const reflect::Field& f : t.Fields()) {
    if (f.name == name) {
      *ft = &f.Type();
      *exported = f.Exported();
      return f.Address(v);
    }
  }
  for (const reflect::Field& f : t.Fields()) {
    if (!f.embedded) continue;
    const TypeInfo* et = &f.Type();
    void* ev = f.Address(v);
    if (et->kind() == Kind::kPointer) {
      ev = et->Pointee(ev);
      et = &et->Elem();
      // A null embedded pointer is passed over, not allocated, so the fields behind it cannot be
      // set.
      if (ev == nullptr) continue;
    }
    if (et->kind() != Kind::kStruct) continue;
    // The address points into the embedded record itself, so a write through it changes the outer
    // record.
    if (void* hit = fieldByName(*et, ev, name, ft, exported)) return hit;
  }
  return nullptr;
}

}  // namespace

base::Error convertValue(const reflect::Dynamic& value, reflect::Dynamic* out) {
  // Nil is handled first because the line below dereferences the type.
  if (value.IsNil()) {
    *out = Dynamic();
    return {};
  }
  return convertAt(*value.Type(), value.Value(), out);
}

base::Error objectToMap(const reflect::Dynamic& value, reflect::Dynamic::Object* out) {
  *out = Dynamic::Object();
  if (value.IsNil()) return {};
  const TypeInfo* t = value.Type();
  const void* v = value.Value();
  // All pointer levels are followed, unlike in convertAt. A null at any level gives an empty map
  // and no error, while a value that is not a record is refused.
  while (t->kind() == Kind::kPointer) {
    v = t->Pointee(v);
    if (v == nullptr) return {};
    t = &t->Elem();
  }
  if (t->kind() != Kind::kStruct) return unsupported(*t);
  return mapStruct(*t, v, out);
}

base::Error objectToMap(const model::DBObject& record, reflect::Dynamic::Object* out) {
  *out = Dynamic::Object();
  if (record.IsNil()) return {};
  if (record.Type().kind() != Kind::kStruct) return unsupported(record.Type());
  return mapStruct(record.Type(), record.Value(), out);
}

bool getCollectionName(const model::DBObject& value, std::string* name) {
  if (value.IsNil()) return false;
  *name = value.TableName();
  return true;
}

bool getCollectionName(const reflect::Dynamic& value, std::string* name) {
  if (value.IsNil()) return false;
  const TypeInfo* t = value.Type();
  const void* v = value.Value();
  while (true) {
    // Asked again at each pointer level, since the capability may belong to the pointer type or to
    // the type behind it.
    if (const auto* caps = velmar::utils::CapabilitiesOf(*t); caps && caps->table_name) {
      *name = caps->table_name(v);
      return true;
    }
    if (t->kind() != Kind::kPointer) break;
    v = t->Pointee(v);
    if (v == nullptr) return false;
    t = &t->Elem();
  }
  if (t->kind() != Kind::kStruct) return false;
  // Fallback for records without that capability: a text field of this exact name. If it is empty,
  // the result is still true, with an empty name.
  const reflect::Field* f = t->FieldByName("Collection");
  if (f == nullptr || f->Type().kind() != Kind::kString) return false;
  *name = f->Type().Str(f->Address(v));
  return true;
}

// Builds the field name that setField looks for: user_name gives UserName and a1b gives A1b.
// Letters after the first of a word are lowered, so userName gives Username.
std::string toPascalCase(std::string_view text) {
  std::string out;
  bool start = true;
  for (char c : text) {
    if (c == '_' || c == ' ') {
      start = true;
      continue;
    }
    // The character classification functions need a non-negative value, and plain char may be
    // signed.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out.push_back(start ? base::ToUpperASCII(c) : base::ToLowerASCII(c));
      start = false;
    } else {
      out.push_back(c);
      // Title-casing starts a new word after anything but a letter or
      // digit.
      start = !std::isdigit(u);
    }
  }
  return out;
}

// Does nothing when the field is absent, not exported or of an unsuitable type. A nil value leaves
// the field as it is and does not clear it.
void setField(const model::DBObject& target, std::string_view name, const reflect::Dynamic& value) {
  if (target.IsNil() || target.Type().kind() != Kind::kStruct || value.IsNil()) return;
  const TypeInfo* ft = nullptr;
  bool exported = false;
  void* slot = fieldByName(target.Type(), target.Value(), toPascalCase(name), &ft, &exported);
  if (slot == nullptr || !exported) return;
  (void)assignOrConvert(*ft, slot, *value.Type(), value.Value());
}

void copyStructValues(const model::DBObject& source, const model::DBObject& target) {
  if (source.IsNil() || target.IsNil()) return;
  const TypeInfo& st = source.Type();
  if (st.kind() != Kind::kStruct || target.Type().kind() != Kind::kStruct) return;
  // Names are matched exactly, without toPascalCase, and zero values are copied too, so they
  // overwrite what the target held.
  for (const reflect::Field& f : st.Fields()) {
    const TypeInfo* ft = nullptr;
    bool exported = false;
    void* slot = fieldByName(target.Type(), target.Value(), f.name, &ft, &exported);
    if (slot == nullptr || !exported) continue;
    (void)assignOrConvert(*ft, slot, f.Type(), f.Address(source.Value()));
  }
}

// Only the identifier is carried over; the other fields stay as NewEmpty left them.
model::DBObject cloneDBObject(const model::DBObject& record) {
  model::DBObject twin = record.NewEmpty();
  if (!twin.IsNil()) twin.SetObjectID(record.GetObjectID());
  return twin;
}

void mergeQueryFields(const model::DBObject& record, const model::DBM& query) {
  for (const auto& [key, value] : query) {
    // Control keys and "$or" hold no field values, and "id" is left to ensureID. An operator
    // document like {"$gt": 18} gets past this test but has no conversion into a number field, so
    // that field stays unchanged.
    if (key.starts_with("_") || key == "$or" || key == "id") continue;
    setField(record, key, value);
  }
}

void applySetOperatorToObject(const model::DBObject& record, const model::DBM& update) {
  auto it = update.find("$set");
  // Without "$set" the record stays as it is; other update operators are not read here.
  if (it == update.end() || it->second.IsNil()) return;
  const Dynamic::Object* doc = nullptr;
  if (const auto* d = it->second.As<model::DBM>())
    doc = d;
  else
    doc = it->second.As<Dynamic::Object>();
  if (doc == nullptr) return;
  // Every key is tried, unlike in mergeQueryFields, which leaves some out.
  for (const auto& [key, value] : *doc) setField(record, key, value);
}

// The identifier is chosen in order: the original one, then the text under "id" in the query, then
// the one the record already has, and last a new one.
base::Error ensureID(const model::ObjectID& original, const model::DBObject& record,
                     const model::DBM& query) {
  if (!original.empty()) {
    record.SetObjectID(original);
  } else if (const Dynamic* id = query.Get("id")) {
    // An "id" that is empty or not text is ignored, whereas text that is not valid hexadecimal is
    // an error. With an original identifier the query's "id" is not examined at all.
    if (const auto* text = id->As<std::string>(); text != nullptr && !text->empty()) {
      if (!model::IsObjectIDHex(*text)) {
        return base::Errorf("invalid id %q: not 24 hexadecimal digits", *text);
      }
      record.SetObjectID(model::ObjectIDHex(*text));
    }
  }
  if (record.GetObjectID().empty()) record.SetObjectID(model::NewObjectID());
  return {};
}

}  // namespace norq::persistent::internal::driver::postgres
