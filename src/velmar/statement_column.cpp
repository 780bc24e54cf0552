// SetColumn and Changed: the statement operations offered to model hooks.
#include "velmar/errors.h"
#include "velmar/statement.h"
#include "velmar/utils/utils.h"

namespace norq::velmar {

namespace {

using Object = reflect::Dynamic::Object;

// The map destination (directly or through one reference), or null.
Object* AsObject(const clause::Value& dest) {
  // Both lookups try the destination as a map first and then as a single reference to one, so a
  // reference to a reference is not recognised here.
  const reflect::Dynamic* d = dest.AsDynamic();
  if (d == nullptr || d->IsNil()) return nullptr;
  // MutableAs is called on a local copy, yet the pointer returned stays usable: copies of a
  // Dynamic share one storage, which dest keeps alive for as long as it holds the value.
  reflect::Dynamic owner = *d;
  if (Object* m = owner.MutableAs<Object>()) return m;
  if (auto* p = owner.MutableAs<reflect::Ptr<Object>>()) return p->get();
  return nullptr;
}

// The list of maps destination (directly or through one reference), or
// null.
reflect::Slice<Object>* AsObjects(const clause::Value& dest) {
  const reflect::Dynamic* d = dest.AsDynamic();
  if (d == nullptr || d->IsNil()) return nullptr;
  reflect::Dynamic owner = *d;
  if (auto* l = owner.MutableAs<reflect::Slice<Object>>()) return l;
  if (auto* p = owner.MutableAs<reflect::Ptr<reflect::Slice<Object>>>()) return p->get();
  return nullptr;
}

// Gives the address of element i, or null when i is past the end. An element that is itself a
// pointer is followed once, so a null pointer in the list gives null too and callers check before
// writing.
void* Element(const ReflectValue& rv, size_t i) {
  const reflect::TypeInfo& t = *rv.Type;
  if (i >= t.Len(rv.Addr)) return nullptr;
  void* e = t.Index(rv.Addr, i);
  return t.Elem().kind() == reflect::Kind::kPointer ? t.Elem().Pointee(e) : e;
}

bool IsList(const ReflectValue& rv) {
  return rv.Kind() == reflect::Kind::kSlice || rv.Kind() == reflect::Kind::kArray;
}

reflect::Dynamic DynamicOf(const clause::Value& v) {
  const reflect::Dynamic* d = v.AsDynamic();
  return d ? *d : reflect::Dynamic();
}

}  // namespace

void Statement::SetColumn(const std::string& name, const clause::Value& value, bool fromCallbacks) {
  // Map destinations are handled first and return at once: the name becomes the key exactly as
  // given, without a schema lookup, and ReflectValue is left untouched.
  if (Object* m = AsObject(Dest)) {
    (*m)[name] = DynamicOf(value);
    return;
  }
  if (auto* list = AsObjects(Dest)) {
    for (Object& m : *list) m[name] = DynamicOf(value);
    return;
  }
  const schema::Field* field = Schema ? Schema->LookUpField(name) : nullptr;
  if (field == nullptr) {
    DB->AddError(ErrInvalidField);
    return;
  }
  velmar::ReflectValue dest;
  ResolveReflectValue(Dest, false, &dest);
  // The destination may be a different object from the model. It is then written as well, so both
  // hold the new value; when the addresses match, the write below is enough.
  if (dest.IsValid() && dest.Addr != ReflectValue.Addr) {
    if (dest.Kind() == reflect::Kind::kStruct) {
      field->Set(dest.Addr, value);
    } else {
      DB->AddError(ErrInvalidData);
    }
  }
  if (IsList(ReflectValue)) {
    size_t n = ReflectValue.Type->Len(ReflectValue.Addr);
    for (size_t i = 0; i < n; i++) {
      // Without fromCallbacks just the element at CurDestIndex is written. With two elements and
      // CurDestIndex 1, element 0 is skipped and element 1 set.
      if (!fromCallbacks && i != static_cast<size_t>(CurDestIndex)) continue;
      if (void* e = Element(ReflectValue, i)) field->Set(e, value);
    }
  } else if (ReflectValue.Kind() == reflect::Kind::kStruct) {
    field->Set(ReflectValue.Addr, value);
  } else if (!ReflectValue.IsValid()) {
    DB->AddError(ErrInvalidValue);
  }
}

bool Statement::Changed(const std::vector<std::string>& names) {
  if (Schema == nullptr) return false;
  void* model = ReflectValue.Addr;
  // For a list the comparison is against the current element alone; an index past the end gives
  // null and so the answer false.
  if (IsList(ReflectValue)) model = Element(ReflectValue, static_cast<size_t>(CurDestIndex));
  if (model == nullptr) return false;
  // Passing requireUpdate marks fields that may not be updated as false, so they do not count as
  // changed.
  auto [selected, restricted] = SelectAndOmitColumns(false, true);
  Object* destMap = AsObject(Dest);
  velmar::ReflectValue dest;
  if (destMap == nullptr) ResolveReflectValue(Dest, false, &dest);

  // The init-captures are needed because C++17 lambdas cannot capture structured bindings
  // directly.
  auto changed = [&, &selected = selected, &restricted = restricted](const schema::Field* field) {
    auto sel = selected.find(field->DBName);
    bool chosen = sel != selected.end() ? sel->second : !restricted;
    if (!chosen) return false;
    reflect::Dynamic current = DynamicOf(field->ValueOf(model).first);
    if (destMap != nullptr) {
      // The key may be the field name or the column name, and the field name wins when both are
      // present. A key missing under both means the update leaves the field alone.
      auto it = destMap->find(field->Name);
      if (it == destMap->end()) it = destMap->find(field->DBName);
      return it != destMap->end() && !utils::AssertEqual(it->second, current);
    }
    if (!dest.IsValid() || dest.Kind() != reflect::Kind::kStruct) return false;
    auto [v, zero] = field->ValueOf(dest.Addr);
    // A zero value in a record destination counts as not set, so it is no change even where the
    // model holds something else.
    return !zero && !utils::AssertEqual(DynamicOf(v), current);
  };

  if (names.empty()) {
    for (const auto& [dbName, field] : Schema->FieldsByDBName) {
      if (changed(field)) return true;
    }
    return false;
  }
  for (const std::string& name : names) {
    const schema::Field* field = Schema->LookUpField(name);
    // Names the schema does not know are skipped without an error.
    if (field != nullptr && changed(field)) return true;
  }
  return false;
}

}  // namespace norq::velmar
