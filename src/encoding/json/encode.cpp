#include "encoding/json/encode.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "encoding/json/base64.h"
#include "encoding/json/errors.h"
#include "encoding/json/fields.h"
#include "encoding/json/indent.h"
#include "encoding/json/number_format.h"
#include "encoding/json/stack_guard.h"
#include "encoding/json/string_codec.h"
#include "reflect/dynamic.h"

namespace norq::encoding::json {

namespace {

using reflect::Kind;
using reflect::TypeInfo;

// Go starts looking for reference cycles only this deep, to keep the
// common case free of bookkeeping.
constexpr int kStartDetectingCyclesAfter = 1000;

const base::Error kTimeRange = base::New("Time.MarshalJSON: year outside of range [0,9999]");

// Go 1.24's omitzero: the type's own IsZero decides, and a pointer whose
// element type has one is zero when nil or when its element is; any other
// value is zero as reflect.Value.IsZero says.
bool OmitZero(const TypeInfo& t, const void* v) {
  if (t.kind() == Kind::kPointer && t.methods().is_zero == nullptr) {
    if (t.IsNil(v)) return true;
    const TypeInfo& e = t.Elem();
    return e.methods().is_zero != nullptr && e.methods().is_zero(t.Pointee(v));
  }
  return t.IsZero(v);
}

class Encoder {
 public:
  Encoder(std::string& out, const EncodeOptions& opts) : out_(out), html_(opts.escape_html) {}

  base::Error Encode(const TypeInfo& t, const void* v, bool quoted);

 private:
  base::Error Struct(const TypeInfo& t, const void* v);
  base::Error MapValue(const TypeInfo& t, const void* v);
  base::Error Float(const TypeInfo& t, double f, bool quoted);
  base::Error Marshaler(const TypeInfo& t, const void* v);
  base::Error TextMarshaler(const TypeInfo& t, const void* v);
  base::Error Pointer(const TypeInfo& t, const void* v, bool quoted);

  std::string& out_;
  bool html_;
  int ptr_level_ = 0;
  std::unordered_set<const void*> seen_;
};

base::Error Encoder::Marshaler(const TypeInfo& t, const void* v) {
  std::string b;
  base::Error err = t.methods().marshal_json(v, &b);
  if (!err) {
    size_t mark = out_.size();
    err = Compact(&out_, b, html_);
    if (err) out_.resize(mark);
  }
  if (err) return base::Error::From<MarshalerError>(t, err, "MarshalJSON");
  return base::Error();
}

base::Error Encoder::TextMarshaler(const TypeInfo& t, const void* v) {
  std::string b;
  if (base::Error err = t.methods().marshal_text(v, &b)) {
    return base::Error::From<MarshalerError>(t, err, "MarshalText");
  }
  AppendQuoted(out_, b, html_);
  return base::Error();
}

base::Error Encoder::Float(const TypeInfo& t, double f, bool quoted) {
  int bits = t.kind() == Kind::kFloat32 ? 32 : 64;
  if (quoted) out_.push_back('"');
  if (!AppendFloat(out_, f, bits)) {
    std::string text = std::isnan(f) ? "NaN" : (f > 0 ? "+Inf" : "-Inf");
    return base::Error::From<UnsupportedValueError>(text);
  }
  if (quoted) out_.push_back('"');
  return base::Error();
}

base::Error Encoder::Struct(const TypeInfo& t, const void* v) {
  const StructPlan& plan = PlanFor(t);
  out_.push_back('{');
  bool first = true;
  for (const FieldPlan& f : plan.fields) {
    const void* fv = f.Find(v);
    if (fv == nullptr) continue;
    if (f.omit_empty && f.type->IsEmpty(fv)) continue;
    if (f.omit_zero && OmitZero(*f.type, fv)) continue;
    if (!first) out_.push_back(',');
    first = false;
    out_.append(html_ ? f.key_html : f.key_plain);
    if (base::Error err = Encode(*f.type, fv, f.quoted)) return err;
  }
  out_.push_back('}');
  return base::Error();
}

base::Error Encoder::MapValue(const TypeInfo& t, const void* v) {
  if (t.IsNil(v)) {
    out_ += "null";
    return base::Error();
  }
  const TypeInfo& kt = t.Key();
  const TypeInfo& vt = t.Elem();
  bool string_keys = kt.kind() == Kind::kString;
  if (!string_keys && !kt.methods().marshal_text && !reflect::IsSignedInt(kt.kind()) &&
      !reflect::IsUnsignedInt(kt.kind())) {
    return base::Error::From<UnsupportedTypeError>(t);
  }
  if (++ptr_level_ > kStartDetectingCyclesAfter) {
    if (!seen_.insert(v).second) {
      return base::Error::From<UnsupportedValueError>("encountered a cycle via " + t.String());
    }
  }
  out_.push_back('{');
  base::Error err;
  if (string_keys) {
    // The map iterates in byte order of its keys, which is Go's sort order.
    bool first = true;
    t.MapRange(v, [&](const void* k, const void* val) {
      if (err) return;
      if (!first) out_.push_back(',');
      first = false;
      AppendQuoted(out_, kt.Str(k), html_);
      out_.push_back(':');
      err = Encode(vt, val, false);
    });
  } else {
    std::vector<std::pair<std::string, const void*>> entries;
    entries.reserve(t.Len(v));
    t.MapRange(v, [&](const void* k, const void* val) {
      if (err) return;
      std::string ks;
      if (kt.methods().marshal_text) {
        if (base::Error e = kt.methods().marshal_text(k, &ks)) {
          std::string type_q, msg_q;
          AppendQuoted(type_q, t.String(), false);
          AppendQuoted(msg_q, e.Message(), false);
          err = base::New("json: encoding error for type " + type_q + ": " + msg_q);
          return;
        }
      } else if (reflect::IsSignedInt(kt.kind())) {
        AppendInt(ks, kt.GetInt(k));
      } else {
        AppendUint(ks, kt.GetUint(k));
      }
      entries.emplace_back(std::move(ks), val);
    });
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < entries.size() && !err; ++i) {
      if (i > 0) out_.push_back(',');
      AppendQuoted(out_, entries[i].first, html_);
      out_.push_back(':');
      err = Encode(vt, entries[i].second, false);
    }
  }
  if (err) return err;
  out_.push_back('}');
  if (ptr_level_-- > kStartDetectingCyclesAfter) seen_.erase(v);
  return base::Error();
}

base::Error Encoder::Pointer(const TypeInfo& t, const void* v, bool quoted) {
  const void* p = t.Pointee(v);
  if (p == nullptr) {
    out_ += "null";
    return base::Error();
  }
  if (++ptr_level_ > kStartDetectingCyclesAfter) {
    if (!seen_.insert(p).second) {
      return base::Error::From<UnsupportedValueError>("encountered a cycle via " + t.String());
    }
  }
  base::Error err = Encode(t.Elem(), p, quoted);
  if (ptr_level_-- > kStartDetectingCyclesAfter) seen_.erase(p);
  return err;
}

base::Error Encoder::Encode(const TypeInfo& t, const void* v, bool quoted) {
  const reflect::Methods& m = t.methods();
  if (m.marshal_json) return Marshaler(t, v);
  if (m.marshal_text && t.kind() != Kind::kTime) return TextMarshaler(t, v);
  switch (t.kind()) {
    case Kind::kBool:
      if (quoted) out_.push_back('"');
      out_ += t.GetBool(v) ? "true" : "false";
      if (quoted) out_.push_back('"');
      return base::Error();
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
      if (quoted) out_.push_back('"');
      AppendInt(out_, t.GetInt(v));
      if (quoted) out_.push_back('"');
      return base::Error();
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUintptr:
      if (quoted) out_.push_back('"');
      AppendUint(out_, t.GetUint(v));
      if (quoted) out_.push_back('"');
      return base::Error();
    case Kind::kFloat32:
    case Kind::kFloat64: return Float(t, t.GetFloat(v), quoted);
    case Kind::kString: {
      const std::string& s = t.Str(v);
      if (&t == &reflect::TypeOf<reflect::Number>()) {
        std::string_view num = s.empty() ? std::string_view("0") : std::string_view(s);
        if (!IsValidNumber(num)) {
          std::string q;
          AppendQuoted(q, num, false);
          return base::New("json: invalid number literal " + q);
        }
        if (quoted) out_.push_back('"');
        out_.append(num);
        if (quoted) out_.push_back('"');
        return base::Error();
      }
      if (quoted) {
        std::string inner;
        AppendQuoted(inner, s, html_);
        AppendQuoted(out_, inner, false);
      } else {
        AppendQuoted(out_, s, html_);
      }
      return base::Error();
    }
    case Kind::kBytes: {
      const reflect::Bytes& b = t.BytesOf(v);
      if (b.IsNil()) {
        out_ += "null";
        return base::Error();
      }
      out_.push_back('"');
      AppendBase64(out_, b.view());
      out_.push_back('"');
      return base::Error();
    }
    case Kind::kTime: {
      const base::Time& tm = t.TimeOf(v);
      int64_t year = tm.Date().year;
      if (year < 0 || year >= 10000) {
        return base::Error::From<MarshalerError>(t, kTimeRange, "MarshalJSON");
      }
      out_.push_back('"');
      out_ += tm.FormatRFC3339Nano();
      out_.push_back('"');
      return base::Error();
    }
    case Kind::kStruct:
      if (StackLow()) return ErrExceededMaxDepth;
      return Struct(t, v);
    case Kind::kMap:
      if (StackLow()) return ErrExceededMaxDepth;
      return MapValue(t, v);
    case Kind::kSlice: {
      if (StackLow()) return ErrExceededMaxDepth;
      if (t.IsNil(v)) {
        out_ += "null";
        return base::Error();
      }
      [[fallthrough]];
    }
    case Kind::kArray: {
      const TypeInfo& et = t.Elem();
      size_t n = t.Len(v);
      out_.push_back('[');
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) out_.push_back(',');
        if (base::Error err = Encode(et, t.Index(v, i), false)) return err;
      }
      out_.push_back(']');
      return base::Error();
    }
    case Kind::kPointer: return Pointer(t, v, quoted);
    case Kind::kInterface: {
      const reflect::Dynamic& d = t.DynamicOf(v);
      if (d.IsNil()) {
        out_ += "null";
        return base::Error();
      }
      return Encode(*d.Type(), d.Value(), false);
    }
    case Kind::kInvalid: break;
  }
  return base::Error::From<UnsupportedTypeError>(t);
}

}  // namespace

base::Error AppendValue(std::string* out, const TypeInfo& t, const void* v,
                        const EncodeOptions& opts) {
  size_t mark = out->size();
  Encoder e(*out, opts);
  base::Error err = e.Encode(t, v, false);
  if (err) out->resize(mark);
  return err;
}

base::Error MarshalIndentValue(std::string* out, const TypeInfo& t, const void* v,
                               std::string_view prefix, std::string_view indent) {
  std::string compact;
  if (base::Error err = AppendValue(&compact, t, v)) return err;
  return Indent(out, compact, prefix, indent);
}

}  // namespace norq::encoding::json
