#include "encoding/bson/marshal.h"

#include <bson/bson.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/gofmt.h"
#include "encoding/bson/element_type.h"
#include "encoding/bson/fields.h"
#include "encoding/bson/validate.h"
#include "encoding/json/stack_guard.h"
#include "reflect/dynamic.h"

namespace norq::encoding::bson {

namespace {

using reflect::Kind;
using reflect::TypeInfo;

base::Error ErrDocumentTooLarge() { return base::New("bson: document too large"); }

bool IsByte(const TypeInfo& t) { return &t == &reflect::TypeOf<uint8_t>(); }

// The drivers' notion of empty for omitempty: a type's own IsZero first,
// then the kind's zero; a record is empty when every field is (the legacy
// client's rule, which the compatible registry keeps).
bool IsEmptyForOmit(const TypeInfo& t, const void* v) {
  if (t.kind() == Kind::kPointer) {
    if (t.IsNil(v)) return true;
    const TypeInfo& e = t.Elem();
    if (e.methods().is_zero != nullptr) return e.methods().is_zero(t.Pointee(v));
    return false;
  }
  if (t.methods().is_zero != nullptr) return t.methods().is_zero(v);
  switch (t.kind()) {
    case Kind::kBool:
      return !t.GetBool(v);
    case Kind::kString:
      return t.Str(v).empty();
    case Kind::kSlice:
    case Kind::kMap:
    case Kind::kArray:
    case Kind::kBytes:
      return t.Len(v) == 0;
    case Kind::kFloat32:
    case Kind::kFloat64:
      return t.GetFloat(v) == 0;
    case Kind::kInterface:
      return t.IsNil(v);
    case Kind::kTime:
      return t.TimeOf(v).IsZero();
    case Kind::kStruct:
      for (const reflect::Field& f : t.Fields()) {
        if (!f.Exported() && !f.embedded) continue;
        if (!IsEmptyForOmit(f.Type(), f.Address(v))) return false;
      }
      return true;
    default:
      if (reflect::IsSignedInt(t.kind())) return t.GetInt(v) == 0;
      if (reflect::IsUnsignedInt(t.kind())) return t.GetUint(v) == 0;
      return false;
  }
}

// The text of a map key. The compatible registry prints keys as fmt.Sprint
// does, so a key type's own String method wins over its kind.
bool KeyText(const TypeInfo& k, const void* key, std::string* out) {
  if (k.methods().string != nullptr) {
    *out = k.methods().string(key);
  } else if (k.kind() == Kind::kString) {
    *out = k.Str(key);
  } else if (reflect::IsSignedInt(k.kind())) {
    *out = std::to_string(k.GetInt(key));
  } else if (reflect::IsUnsignedInt(k.kind())) {
    *out = std::to_string(k.GetUint(key));
  } else if (k.kind() == Kind::kBool) {
    *out = k.GetBool(key) ? "true" : "false";
  } else {
    return false;
  }
  return true;
}

class Encoder {
 public:
  base::Error Body(bson_t* doc, const TypeInfo& t, const void* v) {
    if (json::StackLow()) return ErrExceededMaxDepth;
    if (t.kind() == Kind::kMap) return MapBody(doc, t, v, nullptr);
    return StructBody(doc, t, v);
  }

  base::Error Element(bson_t* doc, std::string_view key, const TypeInfo& t, const void* v,
                      bool min_size) {
    if (json::StackLow()) return ErrExceededMaxDepth;
    if (key.find('\0') != std::string_view::npos) {
      return base::Errorf("bson: key %q contains a null byte", key);
    }
    const char* k = key.data();
    int kl = int(key.size());
    if (t.methods().marshal_bson_value != nullptr) {
      uint8_t type = 0;
      std::string data;
      if (base::Error err = t.methods().marshal_bson_value(v, &type, &data)) return err;
      return AppendRaw(doc, key, type, data);
    }
    bool ok = true;
    switch (t.kind()) {
      case Kind::kBool:
        ok = bson_append_bool(doc, k, kl, t.GetBool(v));
        break;
      case Kind::kInt8:
      case Kind::kInt16:
      case Kind::kInt32:
        ok = bson_append_int32(doc, k, kl, int32_t(t.GetInt(v)));
        break;
      case Kind::kInt:
      case Kind::kInt64: {
        int64_t i = t.GetInt(v);
        bool fits = i >= INT32_MIN && i <= INT32_MAX;
        if (fits && (t.kind() == Kind::kInt || min_size)) {
          ok = bson_append_int32(doc, k, kl, int32_t(i));
        } else {
          ok = bson_append_int64(doc, k, kl, i);
        }
        break;
      }
      case Kind::kUint8:
      case Kind::kUint16:
        ok = bson_append_int32(doc, k, kl, int32_t(t.GetUint(v)));
        break;
      case Kind::kUint:
      case Kind::kUint32:
      case Kind::kUint64:
      case Kind::kUintptr: {
        uint64_t u = t.GetUint(v);
        // The compatible registry writes unsigned values in the smallest
        // form except for uint64, unless the field asks for minsize.
        bool small = min_size || t.kind() != Kind::kUint64;
        if (u <= uint64_t(INT32_MAX) && small) {
          ok = bson_append_int32(doc, k, kl, int32_t(u));
        } else if (u > uint64_t(INT64_MAX)) {
          return base::Errorf("%d overflows int64", u);
        } else {
          ok = bson_append_int64(doc, k, kl, int64_t(u));
        }
        break;
      }
      case Kind::kFloat32:
      case Kind::kFloat64:
        ok = bson_append_double(doc, k, kl, t.GetFloat(v));
        break;
      case Kind::kString: {
        const std::string& s = t.Str(v);
        ok = bson_append_utf8(doc, k, kl, s.data(), int(s.size()));
        break;
      }
      case Kind::kBytes: {
        const reflect::Bytes& b = t.BytesOf(v);
        ok = AppendBinary(doc, k, kl, b.view());
        break;
      }
      case Kind::kTime: {
        const base::Time& tm = t.TimeOf(v);
        ok = bson_append_date_time(doc, k, kl, tm.Unix() * 1000 + tm.Nanosecond() / 1000000);
        break;
      }
      case Kind::kPointer:
        if (t.IsNil(v)) {
          ok = bson_append_null(doc, k, kl);
          break;
        }
        return Element(doc, key, t.Elem(), t.Pointee(v), min_size);
      case Kind::kInterface: {
        const reflect::Dynamic& d = t.DynamicOf(v);
        if (d.IsNil()) {
          ok = bson_append_null(doc, k, kl);
          break;
        }
        if (const auto* n = d.As<reflect::Number>()) return AppendNumber(doc, key, *n);
        return Element(doc, key, *d.Type(), d.Value(), min_size);
      }
      case Kind::kSlice:
      case Kind::kArray:
        if (IsByte(t.Elem())) return AppendByteSequence(doc, key, t, v);
        return Array(doc, key, t, v, min_size);
      case Kind::kMap:
      case Kind::kStruct: {
        bson_t child;
        if (!bson_append_document_begin(doc, k, kl, &child)) return ErrDocumentTooLarge();
        base::Error err = t.kind() == Kind::kMap ? MapBody(&child, t, v, nullptr, min_size)
                                                 : StructBody(&child, t, v);
        if (!bson_append_document_end(doc, &child) && !err) err = ErrDocumentTooLarge();
        return err;
      }
      default:
        return base::Errorf("bson: no encoder found for %s", t.String());
    }
    return ok ? base::Error() : ErrDocumentTooLarge();
  }

 private:
  static bool AppendBinary(bson_t* doc, const char* k, int kl, std::string_view b) {
    return bson_append_binary(doc, k, kl, BSON_SUBTYPE_BINARY,
                              reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size()));
  }

  base::Error AppendByteSequence(bson_t* doc, std::string_view key, const TypeInfo& t,
                                 const void* v) {
    std::string bytes;
    size_t n = t.Len(v);
    for (size_t i = 0; i < n; ++i) bytes.push_back(char(t.Elem().GetUint(t.Index(v, i))));
    if (!AppendBinary(doc, key.data(), int(key.size()), bytes)) return ErrDocumentTooLarge();
    return {};
  }

  // encoding/json's Number: an int64 when the text is one, else a double.
  base::Error AppendNumber(bson_t* doc, std::string_view key, const reflect::Number& n) {
    const char* k = key.data();
    int kl = int(key.size());
    char* end = nullptr;
    errno = 0;
    long long i = std::strtoll(n.c_str(), &end, 10);
    if (errno == 0 && end != n.c_str() && *end == '\0') {
      return bson_append_int64(doc, k, kl, i) ? base::Error() : ErrDocumentTooLarge();
    }
    errno = 0;
    double f = std::strtod(n.c_str(), &end);
    if (end == n.c_str() || *end != '\0') {
      return base::Errorf("strconv.ParseFloat: parsing %q: invalid syntax", n.String());
    }
    return bson_append_double(doc, k, kl, f) ? base::Error() : ErrDocumentTooLarge();
  }

  base::Error Array(bson_t* doc, std::string_view key, const TypeInfo& t, const void* v,
                    bool min_size) {
    bson_t child;
    if (!bson_append_array_begin(doc, key.data(), int(key.size()), &child)) {
      return ErrDocumentTooLarge();
    }
    base::Error err;
    size_t n = t.Len(v);
    const TypeInfo& e = t.Elem();
    for (size_t i = 0; i < n && !err; ++i) {
      char buf[16];
      const char* ik = nullptr;
      size_t il = bson_uint32_to_string(uint32_t(i), &ik, buf, sizeof buf);
      err = Element(&child, std::string_view(ik, il), e, t.Index(v, i), min_size);
    }
    if (!bson_append_array_end(doc, &child) && !err) err = ErrDocumentTooLarge();
    return err;
  }

  // The entries of a map in key order; with taken, a key that a record
  // field already wrote is an error (an inline map).
  base::Error MapBody(bson_t* doc, const TypeInfo& t, const void* v, const StructPlan* taken,
                      bool min_size = false) {
    const TypeInfo& kt = t.Key();
    const TypeInfo& vt = t.Elem();
    base::Error err;
    std::string key;
    t.MapRange(v, [&](const void* k, const void* val) {
      if (err) return;
      if (!KeyText(kt, k, &key)) {
        err = base::Errorf("bson: unsupported map key type %s", kt.String());
        return;
      }
      if (taken != nullptr && taken->by_name.count(key) != 0) {
        err = base::Errorf("Key %s of inlined map conflicts with a struct field name", key);
        return;
      }
      err = Element(doc, key, vt, val, min_size);
    });
    return err;
  }

  base::Error StructBody(bson_t* doc, const TypeInfo& t, const void* v) {
    const StructPlan& plan = PlanFor(t);
    if (plan.error) return plan.error;
    for (const FieldPlan& f : plan.fields) {
      const void* p = f.Find(v);
      if (p == nullptr) continue;
      if (f.omit_empty && IsEmptyForOmit(*f.type, p)) continue;
      if (base::Error err = Element(doc, f.name, *f.type, p, f.min_size)) return err;
    }
    if (plan.inline_map != nullptr) {
      const void* m = static_cast<const char*>(v) + plan.inline_map_offset;
      return MapBody(doc, *plan.inline_map, m, &plan);
    }
    return {};
  }

  // A value a type's own hook produced: checked, then copied in.
  base::Error AppendRaw(bson_t* doc, std::string_view key, uint8_t type, const std::string& data) {
    std::string wrapped;
    uint32_t total = uint32_t(4 + 1 + 1 + data.size() + 1);
    for (int i = 0; i < 4; ++i) wrapped.push_back(char(total >> (8 * i)));
    wrapped.push_back(char(type));
    wrapped.push_back('\0');
    wrapped.append(data);
    wrapped.push_back('\0');
    if (ValidateDocument(wrapped)) return MalformedValue(type);
    bson_iter_t it;
    if (!bson_iter_init_from_data(&it, reinterpret_cast<const uint8_t*>(wrapped.data()),
                                  wrapped.size()) ||
        !bson_iter_next(&it) || it.next_off != wrapped.size() - 1) {
      return MalformedValue(type);
    }
    if (!bson_append_iter(doc, key.data(), int(key.size()), &it)) return ErrDocumentTooLarge();
    return {};
  }
};

// Resolves what the top of a document is: a record or a map, through
// pointers and interfaces; a hook that yields a document is copied whole.
base::Error AppendTop(bson_t* doc, const TypeInfo& t, const void* v) {
  if (t.methods().marshal_bson_value != nullptr) {
    uint8_t type = 0;
    std::string data;
    if (base::Error err = t.methods().marshal_bson_value(v, &type, &data)) return err;
    if (type != kEmbeddedDocument) {
      return base::Errorf("bson: cannot marshal %s as a document", TypeName(type));
    }
    if (base::Error err = ValidateDocument(data)) return err;
    bson_t src;
    if (!bson_init_static(&src, reinterpret_cast<const uint8_t*>(data.data()), data.size()) ||
        !bson_concat(doc, &src)) {
      return ErrDocumentTooLarge();
    }
    return {};
  }
  switch (t.kind()) {
    case Kind::kPointer:
      if (t.IsNil(v)) return base::Errorf("bson: cannot marshal a nil %s", t.String());
      return AppendTop(doc, t.Elem(), t.Pointee(v));
    case Kind::kInterface: {
      const reflect::Dynamic& d = t.DynamicOf(v);
      if (d.IsNil()) return base::New("bson: cannot marshal a nil interface as a document");
      return AppendTop(doc, *d.Type(), d.Value());
    }
    case Kind::kStruct:
    case Kind::kMap:
      return Encoder().Body(doc, t, v);
    default:
      return base::Errorf("bson: cannot marshal %s as a document", t.String());
  }
}

}  // namespace

base::Error AppendDocument(bson_t* doc, const TypeInfo& t, const void* v) {
  return AppendTop(doc, t, v);
}

base::Error MarshalValue(const TypeInfo& t, const void* v, std::string* out) {
  out->clear();
  bson_t doc;
  bson_init(&doc);
  base::Error err = AppendTop(&doc, t, v);
  if (!err) out->assign(reinterpret_cast<const char*>(bson_get_data(&doc)), doc.len);
  bson_destroy(&doc);
  return err;
}

}  // namespace norq::encoding::bson
