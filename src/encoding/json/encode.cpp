/*
 * Turns a described value into JSON text appended to a string. AppendValue sets up an Encoder,
 * whose Encode chooses by the type's own marshal methods first and its kind second, and comes back
 * to itself through structs, maps, sequences, pointers and interfaces. Output goes through buf_,
 * and code that appends to the string directly must bracket that with buf_.String() and
 * buf_.Resume(). The thread-local compact_mark connects a running MarshalJSON with the Marshaler
 * call that started it. Partial output after an error is cut off in AppendValue.
 */
#include "encoding/json/encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "encoding/json/base64.h"
#include "encoding/json/encode_buffer.h"
#include "encoding/json/errors.h"
#include "encoding/json/fields.h"
#include "encoding/json/indent.h"
#include "encoding/json/number_format.h"
#include "encoding/json/stack_guard.h"
#include "encoding/json/string_codec.h"
#include "reflect/dynamic.h"

namespace norq::encoding::json {

namespace {

// The string that the MarshalJSON being called writes into, and what it
// held when it was marked compact (no data: not marked).
struct CompactMark {
  // Compared by address, so MarkCompact ignores a string other than the one handed to the running
  // MarshalJSON.
  const std::string* text = nullptr;
  const char* data = nullptr;
  size_t size = 0;
};
thread_local CompactMark compact_mark;

}  // namespace

// Keeps the buffer address and length instead of a flag, so that Marshaler can tell when the
// string grew or moved after the mark and then goes through Compact.
void MarkCompact(const std::string& text) {
  if (compact_mark.text != &text) return;
  compact_mark.data = text.data();
  compact_mark.size = text.size();
}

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
    // A non-nil pointer whose element type has no IsZero is kept, even if the element itself holds
    // zero.
    return e.methods().is_zero != nullptr && e.methods().is_zero(t.Pointee(v));
  }
  return t.IsZero(v);
}

// Long strings go through AppendQuoted, which bounds the room it reserves.
constexpr size_t kDirectQuoteMax = 4096;

// Counts the digits first, then fills them in from the right, and returns the end of the text
// without a terminator. For 305 n is 3 and the stores are 5, 0, 3. Zero still gives one digit, as
// n starts at 1 and the do loop runs once. The caller must have reserved the room.
char* WriteUint(char* dst, uint64_t u) {
  size_t n = 1;
  for (uint64_t rest = u; rest >= 10; rest /= 10) ++n;
  char* p = dst + n;
  do {
    *--p = char('0' + u % 10);
    u /= 10;
  } while (u != 0);
  return dst + n;
}

char* WriteInt(char* dst, int64_t i) {
  if (i >= 0) return WriteUint(dst, uint64_t(i));
  *dst++ = '-';
  // Negating in unsigned arithmetic also works for the smallest int64, whose positive value does
  // not fit in an int64. For -5 the result is 5.
  return WriteUint(dst, ~uint64_t(i) + 1);
}

template <class T>
T Load(const void* v) {
  T x;
  // Copying the bytes reads the value without relying on its alignment or declared type.
  std::memcpy(&x, v, sizeof x);
  return x;
}

bool DirectEmpty(Direct d, const void* v) {
  switch (d) {
    case Direct::kBool:
      return !Load<bool>(v);
    case Direct::kInt8:
    case Direct::kUint8:
      // Zero has all bits clear in signed and unsigned integers alike, so one unsigned read serves
      // both.
      return Load<uint8_t>(v) == 0;
    case Direct::kInt16:
    case Direct::kUint16:
      return Load<uint16_t>(v) == 0;
    case Direct::kInt32:
    case Direct::kUint32:
      return Load<uint32_t>(v) == 0;
    case Direct::kInt64:
    case Direct::kUint64:
      return Load<uint64_t>(v) == 0;
    case Direct::kString:
      return static_cast<const std::string*>(v)->empty();
    case Direct::kNone:
      break;
  }
  return false;
}

// Writes one value tree into the caller's string. Each v points at a value of the type t beside
// it, and quoted asks for the value inside a JSON string. An error may leave half-written text and
// raised counters behind, so an Encoder is not used again after one.
class Encoder {
 public:
  Encoder(std::string& out, const EncodeOptions& opts)
      : buf_(out), html_(opts.escape_html), nil_as_empty_(opts.nil_as_empty) {}

  base::Error Encode(const TypeInfo& t, const void* v, bool quoted);
  void Release() { buf_.Release(); }

 private:
  base::Error Struct(const TypeInfo& t, const void* v);
  base::Error MapValue(const TypeInfo& t, const void* v);
  base::Error Sequence(const TypeInfo& t, const void* v);
  base::Error Float(const TypeInfo& t, double f, bool quoted);
  // Strings, byte slices and times have their own functions: their locals
  // would otherwise widen the frame of Encode, which recurses once per
  // level of nesting (unoptimised builds keep every case's locals apart).
  base::Error String(const TypeInfo& t, const void* v, bool quoted);
  base::Error Bytes(const TypeInfo& t, const void* v);
  base::Error Time(const TypeInfo& t, const void* v);
  base::Error Marshaler(const TypeInfo& t, const void* v);
  base::Error TextMarshaler(const TypeInfo& t, const void* v);
  base::Error Pointer(const TypeInfo& t, const void* v, bool quoted);
  // A value the plan may reach directly (d is not kNone), unquoted.
  void PutDirect(Direct d, const void* v);
  void PutQuoted(std::string_view s, bool html) {
    if (s.size() > kDirectQuoteMax) {
      PutLongQuoted(s, html);
      return;
    }
    // The whole room is reserved at once because WriteQuoted stores through a raw pointer and
    // returns the end of what it wrote.
    char* p = buf_.Reserve(QuotedMax(s.size()));
    buf_.Advance(WriteQuoted(p, s, html));
  }
  void PutLongQuoted(std::string_view s, bool html);

  EncodeBuffer buf_;
  // For the leaf writers that append to a std::string (floats, the
  // compacted output of MarshalJSON), so the buffer need not hand its
  // string back for them.
  std::string scratch_;
  bool html_;
  bool nil_as_empty_;
  // Counts the maps and pointers now being written. Past kStartDetectingCyclesAfter their
  // addresses are also kept in seen_ until they are finished, so meeting one again there means a
  // cycle.
  int ptr_level_ = 0;
  std::unordered_set<const void*> seen_;
};

void Encoder::PutLongQuoted(std::string_view s, bool html) {
  // String() first cuts off the reserved room, so the append lands right after the written text.
  // The append may move the string's storage, so Resume must fetch the pointers again.
  AppendQuoted(buf_.String(), s, html);
  buf_.Resume();
}

void Encoder::PutDirect(Direct d, const void* v) {
  switch (d) {
    case Direct::kBool:
      if (Load<bool>(v)) {
        // PutPadded copies five bytes but advances by four, so the extra zero byte is overwritten
        // by the next write or cut off by Release.
        buf_.PutPadded<5>("true\0", 4);
      } else {
        buf_.PutPadded<5>("false", 5);
      }
      return;
    case Direct::kString:
      PutQuoted(*static_cast<const std::string*>(v), html_);
      return;
    case Direct::kNone:
      return;
    default:
      break;
  }
  // The longest texts, -9223372036854775808 and 18446744073709551615, take 20 bytes each, so 21
  // covers every integer case below.
  char* p = buf_.Reserve(21);
  switch (d) {
    case Direct::kInt8:
      p = WriteInt(p, Load<int8_t>(v));
      break;
    case Direct::kInt16:
      p = WriteInt(p, Load<int16_t>(v));
      break;
    case Direct::kInt32:
      p = WriteInt(p, Load<int32_t>(v));
      break;
    case Direct::kInt64:
      p = WriteInt(p, Load<int64_t>(v));
      break;
    case Direct::kUint8:
      p = WriteUint(p, Load<uint8_t>(v));
      break;
    case Direct::kUint16:
      p = WriteUint(p, Load<uint16_t>(v));
      break;
    case Direct::kUint32:
      p = WriteUint(p, Load<uint32_t>(v));
      break;
    case Direct::kUint64:
      p = WriteUint(p, Load<uint64_t>(v));
      break;
    default:
      break;
  }
  buf_.Advance(p);
}

base::Error Encoder::Marshaler(const TypeInfo& t, const void* v) {
  std::string b;
  // A MarshalJSON may itself call Marshal and get back here on the same thread, so the outer mark
  // is saved and put back after the call.
  CompactMark outer = compact_mark;
  compact_mark = CompactMark{&b, nullptr, 0};
  base::Error err = t.methods().marshal_json(v, &b);
  // Must be read before the outer mark is restored. Without a MarkCompact call the data pointer is
  // still null and cannot match.
  const bool marked = compact_mark.data == b.data() && compact_mark.size == b.size();
  compact_mark = outer;
  if (!err && marked && !b.empty()) {
    buf_.Put(b);
  } else if (!err) {
    // Compact leaves the buffer as it was when it fails.
    err = Compact(&buf_.String(), b, html_);
    buf_.Resume();
  }
  if (err) return base::Error::From<MarshalerError>(t, err, "MarshalJSON");
  return base::Error();
}

base::Error Encoder::TextMarshaler(const TypeInfo& t, const void* v) {
  std::string b;
  if (base::Error err = t.methods().marshal_text(v, &b)) {
    return base::Error::From<MarshalerError>(t, err, "MarshalText");
  }
  PutQuoted(b, html_);
  return base::Error();
}

base::Error Encoder::Float(const TypeInfo& t, double f, bool quoted) {
  // The value arrives widened to double, so the original width is passed along: a float 0.1 seen
  // as a double is 0.10000000149011612.
  int bits = t.kind() == Kind::kFloat32 ? 32 : 64;
  if (quoted) buf_.Put('"');
  scratch_.clear();
  if (!AppendFloat(scratch_, f, bits)) {
    // AppendFloat refuses only what JSON cannot express, and the text names which of the three
    // values it was. An opening quote already written is dropped with the rest by AppendValue.
    std::string text = std::isnan(f) ? "NaN" : (f > 0 ? "+Inf" : "-Inf");
    return base::Error::From<UnsupportedValueError>(text);
  }
  buf_.Put(scratch_);
  if (quoted) buf_.Put('"');
  return base::Error();
}

base::Error Encoder::Struct(const TypeInfo& t, const void* v) {
  const StructPlan& plan = PlanFor(t);
  buf_.Put('{');
  bool first = true;
  for (const FieldPlan& f : plan.fields) {
    // No address means there is no such field in this value, so it is skipped before it can affect
    // the comma.
    const void* fv = f.FindFast(v);
    if (fv == nullptr) continue;
    if (f.omit_empty) {
      if (f.direct != Direct::kNone ? DirectEmpty(f.direct, fv) : f.type->IsEmpty(fv)) continue;
    }
    if (f.omit_zero && OmitZero(*f.type, fv)) continue;
    // The stored key text has a comma right in front of it, so starting one byte earlier writes
    // comma and key in one copy. The first field written starts at the key itself, which is why
    // first changes only after the omit checks.
    size_t comma = first ? 0 : 1;
    first = false;
    if (html_) {
      buf_.PutPadded<kKeyPad>(f.key_html_at - comma, f.key_html.size() + comma);
    } else {
      buf_.PutPadded<kKeyPad>(f.key_plain_at - comma, f.key_plain.size() + comma);
    }
    // PutDirect never adds outer quotes to numbers or bools, so quoted fields take the general
    // path through Encode.
    if (f.direct != Direct::kNone && !f.quoted) {
      if (f.direct == Direct::kString) {
        PutQuoted(*static_cast<const std::string*>(fv), html_);
      } else {
        PutDirect(f.direct, fv);
      }
      continue;
    }
    if (base::Error err = Encode(*f.type, fv, f.quoted)) return err;
  }
  buf_.Put('}');
  return base::Error();
}

base::Error Encoder::MapValue(const TypeInfo& t, const void* v) {
  if (t.IsNil(v)) {
    buf_.Put(nil_as_empty_ ? "{}" : "null");
    return base::Error();
  }
  const TypeInfo& kt = t.Key();
  const TypeInfo& vt = t.Elem();
  bool string_keys = kt.kind() == Kind::kString;
  // A key must be a string, an integer or have MarshalText, since JSON member names are strings.
  // This is checked even for an empty map.
  if (!string_keys && !kt.methods().marshal_text && !reflect::IsSignedInt(kt.kind()) &&
      !reflect::IsUnsignedInt(kt.kind())) {
    return base::Error::From<UnsupportedTypeError>(t);
  }
  // The 1001st open map or pointer is the first to be recorded. A failed insert means the same
  // address is still being written further out.
  if (++ptr_level_ > kStartDetectingCyclesAfter) {
    if (!seen_.insert(v).second) {
      return base::Error::From<UnsupportedValueError>("encountered a cycle via " + t.String());
    }
  }
  buf_.Put('{');
  base::Error err;
  if (string_keys) {
    // The map iterates in byte order of its keys, which is Go's sort order.
    bool first = true;
    Direct direct = DirectOf(vt);
    t.MapRange(v, [&](const void* k, const void* val) {
      // The callback cannot stop MapRange, so after an error the remaining calls do nothing.
      if (err) return;
      if (!first) buf_.Put(',');
      first = false;
      PutQuoted(kt.Str(k), html_);
      buf_.Put(':');
      if (direct != Direct::kNone) {
        PutDirect(direct, val);
      } else {
        err = Encode(vt, val, false);
      }
    });
  } else {
    // These keys are turned into text first because the order is that of the text, not of the
    // number: 10 comes before 9. Values are kept as pointers into the map, not copied.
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
      if (i > 0) buf_.Put(',');
      PutQuoted(entries[i].first, html_);
      buf_.Put(':');
      err = Encode(vt, entries[i].second, false);
    }
  }
  if (err) return err;
  buf_.Put('}');
  // Compares the level before lowering it, so exactly the levels that inserted an address remove
  // it: closing level 1001 erases, closing level 1000 does not.
  if (ptr_level_-- > kStartDetectingCyclesAfter) seen_.erase(v);
  return base::Error();
}

base::Error Encoder::Pointer(const TypeInfo& t, const void* v, bool quoted) {
  const void* p = t.Pointee(v);
  if (p == nullptr) {
    buf_.Put("null");
    return base::Error();
  }
  if (++ptr_level_ > kStartDetectingCyclesAfter) {
    if (!seen_.insert(p).second) {
      return base::Error::From<UnsupportedValueError>("encountered a cycle via " + t.String());
    }
  }
  // The quoted request passes on to the element, so a quoted pointer to the integer 5 gives "5",
  // while a null pointer above is written without quotes.
  base::Error err = Encode(t.Elem(), p, quoted);
  if (ptr_level_-- > kStartDetectingCyclesAfter) seen_.erase(p);
  return err;
}

// Slices and arrays keep their elements side by side, so the elements are
// reached by stride instead of through the type's index operation.
base::Error Encoder::Sequence(const TypeInfo& t, const void* v) {
  if (t.kind() == Kind::kSlice && t.IsNil(v)) {
    buf_.Put(nil_as_empty_ ? "[]" : "null");
    return base::Error();
  }
  const TypeInfo& et = t.Elem();
  size_t n = t.Len(v);
  buf_.Put('[');
  if (n > 0) {
    // Taken only when there is a first element to point at.
    const char* at = static_cast<const char*>(t.Index(v, 0));
    size_t stride = et.Size();
    Direct direct = DirectOf(et);
    for (size_t i = 0; i < n; ++i, at += stride) {
      if (i > 0) buf_.Put(',');
      if (direct != Direct::kNone) {
        PutDirect(direct, at);
      } else if (base::Error err = Encode(et, at, false)) {
        return err;
      }
    }
  }
  buf_.Put(']');
  return base::Error();
}

base::Error Encoder::String(const TypeInfo& t, const void* v, bool quoted) {
  const std::string& s = t.Str(v);
  // Compares the type descriptor itself, so other string types are written as ordinary strings. A
  // Number goes out as a bare literal, with an empty one written as 0.
  if (&t == &reflect::TypeOf<reflect::Number>()) {
    std::string_view num = s.empty() ? std::string_view("0") : std::string_view(s);
    if (!IsValidNumber(num)) {
      std::string q;
      AppendQuoted(q, num, false);
      return base::New("json: invalid number literal " + q);
    }
    if (quoted) buf_.Put('"');
    buf_.Put(num);
    if (quoted) buf_.Put('"');
    return base::Error();
  }
  // The string is encoded twice: hi becomes "hi" and then "\"hi\"". HTML escaping belongs to the
  // first pass, after which the second has nothing left to escape for it.
  if (quoted) {
    std::string inner;
    AppendQuoted(inner, s, html_);
    PutQuoted(inner, false);
  } else {
    PutQuoted(s, html_);
  }
  return base::Error();
}

base::Error Encoder::Bytes(const TypeInfo& t, const void* v) {
  const reflect::Bytes& b = t.BytesOf(v);
  // Nil and empty differ: nil gives null, while empty bytes give "".
  if (b.IsNil()) {
    buf_.Put("null");
    return base::Error();
  }
  buf_.Put('"');
  AppendBase64(buf_.String(), b.view());
  buf_.Resume();
  buf_.Put('"');
  return base::Error();
}

base::Error Encoder::Time(const TypeInfo& t, const void* v) {
  const base::Time& tm = t.TimeOf(v);
  int64_t year = tm.Date().year;
  // RFC 3339 has room for a four-digit year only, so 0 to 9999 is accepted and the rest is
  // reported.
  if (year < 0 || year >= 10000) {
    return base::Error::From<MarshalerError>(t, kTimeRange, "MarshalJSON");
  }
  buf_.Put('"');
  buf_.Put(tm.FormatRFC3339Nano());
  buf_.Put('"');
  return base::Error();
}

base::Error Encoder::Encode(const TypeInfo& t, const void* v, bool quoted) {
  const reflect::Methods& m = t.methods();
  // The type's own methods are tried before the kind, with JSON ahead of text. Times skip the text
  // method and reach Time, which formats them directly and reports a bad year.
  if (m.marshal_json) return Marshaler(t, v);
  if (m.marshal_text && t.kind() != Kind::kTime) return TextMarshaler(t, v);
  switch (t.kind()) {
    case Kind::kBool:
      if (quoted) buf_.Put('"');
      buf_.Put(t.GetBool(v) ? std::string_view("true") : std::string_view("false"));
      if (quoted) buf_.Put('"');
      return base::Error();
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
      if (quoted) buf_.Put('"');
      buf_.Advance(WriteInt(buf_.Reserve(21), t.GetInt(v)));
      if (quoted) buf_.Put('"');
      return base::Error();
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUintptr:
      if (quoted) buf_.Put('"');
      buf_.Advance(WriteUint(buf_.Reserve(21), t.GetUint(v)));
      if (quoted) buf_.Put('"');
      return base::Error();
    case Kind::kFloat32:
    case Kind::kFloat64:
      return Float(t, t.GetFloat(v), quoted);
    case Kind::kString:
      return String(t, v, quoted);
    case Kind::kBytes:
      return Bytes(t, v);
    case Kind::kTime:
      return Time(t, v);
    case Kind::kStruct:
      // Checked before entering the kinds that can nest, so very deep data ends in an error
      // instead of exhausting the stack.
      if (StackLow()) return ErrExceededMaxDepth;
      return Struct(t, v);
    case Kind::kMap:
      if (StackLow()) return ErrExceededMaxDepth;
      return MapValue(t, v);
    case Kind::kSlice:
    case Kind::kArray:
      if (StackLow()) return ErrExceededMaxDepth;
      return Sequence(t, v);
    case Kind::kPointer:
      return Pointer(t, v, quoted);
    case Kind::kInterface: {
      const reflect::Dynamic& d = t.DynamicOf(v);
      if (d.IsNil()) {
        buf_.Put("null");
        return base::Error();
      }
      // Continues with the type of the value held inside. The quoted request stops here and does
      // not reach that value.
      return Encode(*d.Type(), d.Value(), false);
    }
    case Kind::kInvalid:
      break;
  }
  return base::Error::From<UnsupportedTypeError>(t);
}

}  // namespace

base::Error AppendValue(std::string* out, const TypeInfo& t, const void* v,
                        const EncodeOptions& opts) {
  // Taken before the Encoder exists, because the buffer may enlarge the string beyond its real
  // content.
  size_t mark = out->size();
  Encoder e(*out, opts);
  base::Error err = e.Encode(t, v, false);
  // Needed on success too: until this call the string's size still includes reserved room.
  e.Release();
  if (err) out->resize(mark);
  return err;
}

base::Error MarshalIndentValue(std::string* out, const TypeInfo& t, const void* v,
                               std::string_view prefix, std::string_view indent) {
  // Encoding into a separate string leaves *out alone if it fails, and gives Indent a complete
  // text to work from.
  std::string compact;
  if (base::Error err = AppendValue(&compact, t, v)) return err;
  return Indent(out, compact, prefix, indent);
}

}  // namespace norq::encoding::json
