#include <cmath>
#include <cstdio>

#include "base/gofmt.h"
#include "base/strconv.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "reflect/go_format.h"
#include "velmar/schema/field.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar::schema {

using reflect::Kind;

namespace {

reflect::Dynamic CopyOf(const reflect::TypeInfo& t, const void* p) {
  std::shared_ptr<void> v = t.New();
  t.Copy(v.get(), p);
  return reflect::Dynamic(t, std::move(v));
}

// The JSON text of a "raw_json" value; absent lists and maps are written
// as [] and {}, never null.
base::Error nilValue(const reflect::TypeInfo& t, const void* v, reflect::Bytes* out) {
  const reflect::TypeInfo* cur = &t;
  const void* p = v;
  while (cur->kind() == Kind::kPointer) {
    const void* target = cur->Pointee(p);
    if (target != nullptr) break;
    cur = &cur->Elem();
    if (cur->kind() == Kind::kSlice) {
      *out = reflect::Bytes("[]");
      return base::Error();
    }
    if (cur->kind() == Kind::kMap) {
      *out = reflect::Bytes("{}");
      return base::Error();
    }
    if (cur->kind() != Kind::kPointer) {
      *out = reflect::Bytes("");
      return base::Error();
    }
    return base::Error();
  }
  if (t.kind() == Kind::kSlice && t.IsNil(v)) {
    *out = reflect::Bytes("[]");
    return base::Error();
  }
  if (t.kind() == Kind::kMap && t.IsNil(v)) {
    *out = reflect::Bytes("{}");
    return base::Error();
  }
  if (t.kind() == Kind::kInterface && t.DynamicOf(v).IsNil()) {
    *out = reflect::Bytes("");
    return base::Error();
  }
  std::string text;
  if (base::Error e = encoding::json::AppendValue(&text, t, v, {.nil_as_empty = true})) {
    *out = reflect::Bytes();
    return e;
  }
  *out = reflect::Bytes(std::move(text));
  return base::Error();
}

}  // namespace

void Field::setupValuerAndSetter(const reflect::TypeInfo& model) {
  path.clear();
  const reflect::TypeInfo* t = &model;
  for (int entry : StructField.Index) {
    int pos = entry < 0 ? -entry - 1 : entry;
    const reflect::Field& member = t->Fields()[size_t(pos)];
    const reflect::TypeInfo* mt = &member.Type();
    if (entry < 0) {
      path.push_back({member.offset, mt});
      t = &mt->Elem();
    } else {
      path.push_back({member.offset, nullptr});
      t = mt;
    }
  }
  if (path.size() == 1) {
    access = Access::kOne;
    offset0 = path[0].offset;
  } else if (path.size() == 2 && StructField.Index[0] >= 0 && FieldType->kind() != Kind::kPointer) {
    access = Access::kTwo;
    offset0 = path[0].offset;
    offset1 = path[1].offset;
  } else {
    access = Access::kWalk;
  }
}

void* Field::ReflectValueOf(void* record) const {
  char* p = static_cast<char*>(record);
  switch (access) {
    case Access::kOne:
      return p + offset0;
    case Access::kTwo:
      return p + offset0 + offset1;
    case Access::kWalk:
      break;
  }
  for (size_t i = 0; i < path.size(); i++) {
    p += path[i].offset;
    if (path[i].pointer != nullptr && i + 1 < path.size()) {
      void* target = path[i].pointer->Pointee(p);
      if (target == nullptr) target = path[i].pointer->Allocate(p);
      p = static_cast<char*>(target);
    }
  }
  return p;
}

std::pair<clause::Value, bool> Field::ValueOf(const void* record, base::Error* err) const {
  const char* p = static_cast<const char*>(record);
  if (access == Access::kOne) {
    p += offset0;
  } else if (access == Access::kTwo) {
    p += offset0 + offset1;
  } else {
    for (size_t i = 0; i < path.size(); i++) {
      p += path[i].offset;
      if (path[i].pointer != nullptr && i + 1 < path.size()) {
        const void* target = path[i].pointer->Pointee(p);
        if (target == nullptr) return {clause::Value(), true};
        p = static_cast<const char*>(target);
      }
    }
  }
  if (DataType == RawJSON) {
    reflect::Bytes b;
    base::Error e = nilValue(*FieldType, p, &b);
    if (err) *err = e;
    // Sent as text, not bytes: PostgreSQL would type bytes as bytea and
    // store their escaped form in a text column, where Go's drivers let
    // the server type the parameter from the column. A failed encoding
    // gives absent bytes and err; the create and update steps fail the
    // statement on err rather than write them.
    if (b.IsNil()) return {clause::Value(reflect::Dynamic::Of(std::move(b))), false};
    return {clause::Value(reflect::Dynamic::Of(b.str())), false};
  }
  return {clause::Value(CopyOf(*FieldType, p)), FieldType->IsZero(p)};
}

namespace {

base::Error SetFailed(const clause::Value& v, const Field& f) {
  std::string text = "<nil>";
  if (auto* d = v.AsDynamic()) text = base::Sprintf("%+v", *d);
  return base::Errorf("failed to set value %s to field %s", text, f.Name);
}

void Reset(const reflect::TypeInfo& t, void* dst) {
  t.ops().destroy(dst);
  t.ops().construct(dst);
}

bool IsNumeric(Kind k) {
  return reflect::IsSignedInt(k) || reflect::IsUnsignedInt(k) || reflect::IsFloat(k);
}

// Go's float-to-integer conversion, saturated where Go leaves the result
// to the machine (and C++ to undefined behaviour).
int64_t FloatToInt(double f) {
  if (std::isnan(f)) return 0;
  if (f >= 9223372036854775807.0) return INT64_MAX;
  if (f <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(std::trunc(f));
}

uint64_t FloatToUint(double f) {
  if (f < 0) return uint64_t(FloatToInt(f));
  if (std::isnan(f)) return 0;
  if (f >= 18446744073709551615.0) return UINT64_MAX;
  return uint64_t(std::trunc(f));
}

// Whether the lists, arrays or maps a and b have the same underlying type
// as far as their descriptions tell: the same element (and key) types.
bool SameComposite(const reflect::TypeInfo& a, const reflect::TypeInfo& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kSlice:
      return &a.Elem() == &b.Elem();
    case Kind::kArray:
      return a.ArrayLen() == b.ArrayLen() && &a.Elem() == &b.Elem();
    case Kind::kMap:
      return &a.Key() == &b.Key() && &a.Elem() == &b.Elem();
    default:
      return false;
  }
}

// Whether Go assigns or converts a value of type from to type to: the
// same type, any value to an interface, numbers of any kind, text and
// bytes either way, and lists, arrays and maps of one underlying type. Go
// also converts an integer to the text of the character it encodes; that
// would store 65 as "A", so an integer is never taken for text here.
bool Convertible(const reflect::TypeInfo& from, const reflect::TypeInfo& to) {
  Kind a = from.kind(), b = to.kind();
  if (&from == &to || b == Kind::kInterface) return true;
  if (IsNumeric(a) && IsNumeric(b)) return true;
  auto text = [](Kind k) { return k == Kind::kString || k == Kind::kBytes; };
  if (text(a) && text(b)) return true;
  return SameComposite(from, to);
}

// Stores the value v of type from into dst of type to, which Convertible
// allows.
void Convert(const reflect::TypeInfo& from, const void* v, const reflect::TypeInfo& to, void* dst) {
  Kind a = from.kind(), b = to.kind();
  if (&from == &to) {
    to.Copy(dst, v);
  } else if (b == Kind::kInterface) {
    to.DynamicOf(dst) = CopyOf(from, v);
  } else if (IsNumeric(a)) {
    if (reflect::IsSignedInt(b)) {
      to.SetInt(dst, reflect::IsSignedInt(a)     ? from.GetInt(v)
                     : reflect::IsUnsignedInt(a) ? int64_t(from.GetUint(v))
                                                 : FloatToInt(from.GetFloat(v)));
    } else if (reflect::IsUnsignedInt(b)) {
      to.SetUint(dst, reflect::IsSignedInt(a)     ? uint64_t(from.GetInt(v))
                      : reflect::IsUnsignedInt(a) ? from.GetUint(v)
                                                  : FloatToUint(from.GetFloat(v)));
    } else {
      to.SetFloat(dst, reflect::IsSignedInt(a)     ? double(from.GetInt(v))
                       : reflect::IsUnsignedInt(a) ? double(from.GetUint(v))
                                                   : from.GetFloat(v));
    }
  } else if (b == Kind::kString) {
    to.Str(dst) = a == Kind::kString ? from.Str(v) : from.BytesOf(v).str();
  } else if (b == Kind::kBytes) {
    to.BytesOf(dst) = a == Kind::kBytes ? from.BytesOf(v) : reflect::Bytes(from.Str(v));
  } else if (b == Kind::kSlice) {
    if (from.IsNil(v)) {
      to.SetNil(dst);
      return;
    }
    size_t n = from.Len(v);
    to.Resize(dst, n);
    for (size_t i = 0; i < n; i++) to.Elem().Copy(to.Index(dst, i), from.Index(v, i));
  } else if (b == Kind::kArray) {
    for (size_t i = 0; i < to.ArrayLen(); i++) to.Elem().Copy(to.Index(dst, i), from.Index(v, i));
  } else if (b == Kind::kMap) {
    if (from.IsNil(v)) {
      to.SetNil(dst);
      return;
    }
    Reset(to, dst);
    to.MakeEmpty(dst);
    from.MapRange(v, [&](const void* key, const void* value) {
      std::shared_ptr<void> k = to.Key().New();
      to.Key().Copy(k.get(), key);
      to.Elem().Copy(to.MapInsert(dst, k.get()), value);
    });
  }
}

// The general assignment behind the kind-specific setters.
base::Error fallbackSetter(const Field& f, void* record, void* dst, const clause::Value& v) {
  const reflect::TypeInfo& ft = *f.FieldType;
  const reflect::Dynamic* d = v.AsDynamic();
  if (v.IsNil()) {
    Reset(ft, dst);
    return base::Error();
  }
  if (d == nullptr) return SetFailed(v, f);
  const reflect::TypeInfo& vt = *d->Type();
  const void* vp = d->Value();
  if (Convertible(vt, ft)) {
    Convert(vt, vp, ft, dst);
    return base::Error();
  }
  if (ft.kind() == Kind::kPointer && Convertible(vt, ft.Elem())) {
    void* into = ft.Pointee(dst);
    if (into == nullptr) into = ft.Allocate(dst);
    Convert(vt, vp, ft.Elem(), into);
    return base::Error();
  }
  if (vt.kind() == Kind::kPointer) {
    const void* target = vt.Pointee(vp);
    if (target == nullptr) {
      Reset(ft, dst);
      return base::Error();
    }
    return f.Set(record, clause::Value(CopyOf(vt.Elem(), target)));
  }
  reflect::Dynamic db_value;
  base::Error err;
  if (utils::DatabaseValue(*d, &db_value, &err)) {
    if (err) return err;
    return f.Set(record, clause::Value(std::move(db_value)));
  }
  return SetFailed(v, f);
}

// The value as a described scalar, following one pointer.
const reflect::Dynamic* Scalar(const clause::Value& v) { return v.AsDynamic(); }

int64_t UnixIn(const Field& f, const base::Time& t) {
  if (f.AutoCreateTime == UnixNanosecond || f.AutoUpdateTime == UnixNanosecond) {
    return t.UnixNano();
  }
  if (f.AutoCreateTime == UnixMillisecond || f.AutoUpdateTime == UnixMillisecond) {
    return t.UnixNano() / 1000000;
  }
  return t.Unix();
}

}  // namespace

namespace {

// The forms in which databases and Go programs write a point in time as
// text: RFC 3339, the SQL forms with and without a zone (PostgreSQL's
// "-07" offsets among them), a bare date, and Go's own time.String form.
// Fractional seconds are accepted by every layout, as Go's parser does.
base::Error ParseLenientTime(const std::string& text, base::Time* out) {
  static const char* const kLayouts[] = {
      "2006-01-02T15:04:05Z07:00",
      "2006-01-02 15:04:05Z07:00",
      "2006-01-02 15:04:05Z07",
      "2006-01-02T15:04:05",
      "2006-01-02 15:04:05",
      "2006-01-02 15:04:05 -0700 MST",
      "2006-01-02",
  };
  base::Error first;
  for (const char* layout : kLayouts) {
    base::Error e = base::ParseTime(layout, text, out);
    if (!e) return {};
    if (!first) first = e;
  }
  return first;
}

}  // namespace

base::Error Field::Set(void* record, const clause::Value& v) const {
  void* dst = ReflectValueOf(record);
  const reflect::TypeInfo& ft = *FieldType;
  const reflect::Dynamic* d = Scalar(v);
  const reflect::TypeInfo* vt = d ? d->Type() : nullptr;
  const void* vp = d ? d->Value() : nullptr;
  Kind k = ft.kind();

  if (d == nullptr) return fallbackSetter(*this, record, dst, v);
  if (vt == &ft) {
    ft.Copy(dst, vp);
    return base::Error();
  }
  if (d->IsNil()) {
    if (DataType == RawJSON && ft.kind() != Kind::kString) return base::Error();
    Reset(ft, dst);
    return base::Error();
  }
  // Scanning types come before the kind rows: an identifier is text here
  // but a fixed-size array in Go, which never takes the text row.
  const utils::Capabilities* own = utils::CapabilitiesOf(ft);
  const utils::Capabilities* pointee =
      k == Kind::kPointer ? utils::CapabilitiesOf(ft.Elem()) : nullptr;
  if ((own != nullptr && own->scan) || (pointee != nullptr && pointee->scan)) {
    if (vt->kind() == Kind::kPointer) {
      const void* target = vt->Pointee(vp);
      if (target == nullptr) {
        Reset(ft, dst);
        return base::Error();
      }
      std::shared_ptr<void> copy = vt->Elem().ops().make();
      vt->Elem().Copy(copy.get(), target);
      return Set(record, clause::Value(reflect::Dynamic(vt->Elem(), std::move(copy))));
    }
    const bool by_value = own != nullptr && own->scan;
    void* into = by_value ? dst : ft.Pointee(dst);
    if (into == nullptr) into = ft.Allocate(dst);
    reflect::Dynamic db_value;
    base::Error ignored;
    const reflect::Dynamic& in =
        utils::DatabaseValue(*d, &db_value, &ignored) && !ignored ? db_value : *d;
    return (by_value ? own : pointee)->scan(into, in);
  }
  Kind vk = vt->kind();
  bool plain = vt->PlainScalar() || vt == &reflect::TypeOf<std::string>();

  if (k == Kind::kBool) {
    if (vt == &reflect::TypeOf<bool>()) {
      ft.SetBool(dst, vt->GetBool(vp));
    } else if (vt == &reflect::TypeOf<int64_t>()) {
      ft.SetBool(dst, vt->GetInt(vp) > 0);
    } else if (vt == &reflect::TypeOf<std::string>()) {
      bool b = false;
      if (base::ParseBool(vt->Str(vp), &b)) b = false;
      ft.SetBool(dst, b);
    } else {
      return fallbackSetter(*this, record, dst, v);
    }
    return base::Error();
  }
  if (reflect::IsSignedInt(k) || (reflect::IsUnsignedInt(k) && k != Kind::kUintptr)) {
    bool is_signed = reflect::IsSignedInt(k);
    auto store = [&](int64_t i) {
      if (is_signed) {
        ft.SetInt(dst, i);
      } else {
        ft.SetUint(dst, uint64_t(i));
      }
    };
    if (plain && reflect::IsSignedInt(vk)) {
      store(vt->GetInt(vp));
    } else if (plain && reflect::IsUnsignedInt(vk)) {
      if (is_signed) {
        ft.SetInt(dst, int64_t(vt->GetUint(vp)));
      } else {
        ft.SetUint(dst, vt->GetUint(vp));
      }
    } else if (plain && reflect::IsFloat(vk)) {
      store(FloatToInt(vt->GetFloat(vp)));
    } else if (vt == &reflect::TypeOf<std::string>() || vt == &reflect::TypeOf<reflect::Bytes>()) {
      std::string text =
          vt == &reflect::TypeOf<std::string>() ? vt->Str(vp) : vt->BytesOf(vp).str();
      if (is_signed) {
        int64_t n = 0;
        if (base::Error e = base::ParseInt(text, 0, 64, &n)) return e;
        ft.SetInt(dst, n);
      } else {
        uint64_t n = 0;
        if (base::Error e = base::ParseUint(text, 0, 64, &n)) return e;
        ft.SetUint(dst, n);
      }
    } else if (vt == &TimeReflectType()) {
      store(UnixIn(*this, vt->TimeOf(vp)));
    } else if (is_signed && vk == Kind::kPointer && &vt->Elem() == &TimeReflectType()) {
      const void* target = vt->Pointee(vp);
      store(target ? UnixIn(*this, TimeReflectType().TimeOf(target)) : 0);
    } else {
      return fallbackSetter(*this, record, dst, v);
    }
    return base::Error();
  }
  if (reflect::IsFloat(k)) {
    if (plain && reflect::IsSignedInt(vk)) {
      ft.SetFloat(dst, double(vt->GetInt(vp)));
    } else if (plain && reflect::IsUnsignedInt(vk)) {
      ft.SetFloat(dst, double(vt->GetUint(vp)));
    } else if (plain && reflect::IsFloat(vk)) {
      ft.SetFloat(dst, vt->GetFloat(vp));
    } else if (vt == &reflect::TypeOf<std::string>() || vt == &reflect::TypeOf<reflect::Bytes>()) {
      std::string text =
          vt == &reflect::TypeOf<std::string>() ? vt->Str(vp) : vt->BytesOf(vp).str();
      double x = 0;
      if (base::Error e = base::ParseFloat(text, 64, &x)) return e;
      ft.SetFloat(dst, x);
    } else {
      return fallbackSetter(*this, record, dst, v);
    }
    return base::Error();
  }
  if (k == Kind::kString) {
    std::string& s = ft.Str(dst);
    if (vt == &reflect::TypeOf<std::string>()) {
      s = vt->Str(vp);
    } else if (vt == &reflect::TypeOf<reflect::Bytes>()) {
      s = vt->BytesOf(vp).str();
    } else if (plain && reflect::IsSignedInt(vk)) {
      s = std::to_string(vt->GetInt(vp));
    } else if (plain && reflect::IsUnsignedInt(vk)) {
      s = std::to_string(vt->GetUint(vp));
    } else if (plain && reflect::IsFloat(vk)) {
      char buf[400];
      std::snprintf(buf, sizeof buf, "%.*f", Precision, vt->GetFloat(vp));
      s = buf;
    } else {
      return fallbackSetter(*this, record, dst, v);
    }
    return base::Error();
  }
  const bool time_ref = k == Kind::kPointer && ft.Elem().kind() == Kind::kTime;
  if (k == Kind::kTime || time_ref) {
    base::Time parsed;
    if (vk == Kind::kTime) {
      parsed = vt->TimeOf(vp);
    } else if (vk == Kind::kPointer && vt->Elem().kind() == Kind::kTime) {
      const void* target = vt->Pointee(vp);
      if (target == nullptr) {
        Reset(ft, dst);
        return base::Error();
      }
      parsed = vt->Elem().TimeOf(target);
    } else if (vt == &reflect::TypeOf<std::string>()) {
      // Empty text leaves an absent time absent instead of failing the row.
      if (time_ref && vt->Str(vp).empty() && ft.Pointee(dst) == nullptr) return base::Error();
      if (base::Error e = ParseLenientTime(vt->Str(vp), &parsed)) {
        return base::Errorf("failed to parse %s for field %s: %w", vt->Str(vp), Name, e);
      }
    } else {
      return fallbackSetter(*this, record, dst, v);
    }
    if (k == Kind::kTime) {
      ft.TimeOf(dst) = parsed;
    } else {
      void* into = ft.Pointee(dst);
      if (into == nullptr) into = ft.Allocate(dst);
      ft.Elem().TimeOf(into) = parsed;
    }
    return base::Error();
  }
  if (DataType == RawJSON) {
    // JSON text is what ValueOf gives, so a value taken from one record
    // (attributes, assignments) sets another. Empty text is no JSON and
    // fails to decode; row scanning reads it as an absent value.
    std::string_view text;
    if (vt == &reflect::TypeOf<reflect::Bytes>()) {
      text = vt->BytesOf(vp).view();
    } else if (vt == &reflect::TypeOf<std::string>()) {
      text = vt->Str(vp);
    } else {
      return base::New("wrong type");
    }
    return encoding::json::UnmarshalValue(text, ft, dst);
  }
  return fallbackSetter(*this, record, dst, v);
}

}  // namespace norq::velmar::schema
