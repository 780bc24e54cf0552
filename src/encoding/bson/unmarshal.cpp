/*
 * Fills C++ values from BSON bytes through runtime type descriptions. UnmarshalValue has the bytes
 * validated, then passes them to a Decoder as one embedded-document element; Value picks a branch
 * by the destination's kind and recurses through Pointer, Slice, Array, Map and Struct. For an
 * interface destination Generic takes over and lets the element type choose the result instead.
 * The integer and double readers do not check lengths, so they depend on that validation having
 * come first. On failure the containers add the failing key or index with AtKey while the error
 * returns, which builds the dotted path.
 */
#include "encoding/bson/unmarshal.h"

#include <bson/bson.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/gofmt.h"
#include "base/time.h"
#include "encoding/bson/element_type.h"
#include "encoding/bson/fields.h"
#include "encoding/bson/primitive.h"
#include "encoding/bson/raw_value.h"
#include "encoding/bson/validate.h"
#include "encoding/json/stack_guard.h"
#include "reflect/dynamic.h"

namespace norq::encoding::bson {

namespace {

using reflect::Dynamic;
using reflect::Kind;
using reflect::TypeInfo;

// Go's layout for datetimes stored as text.
constexpr std::string_view kTimeTextLayout = "2006-01-02T15:04:05.999Z07:00";

// Also returned when a double does not fit a float32 exactly, so the text speaks of integers even
// for 0.1 read into a float32.
const base::Error ErrCannotTruncate =
    base::New("float64 can only be truncated to an integer type when truncation is enabled");

// "error decoding key a.b: cause": the path of keys down to a failure,
// collected while the failure travels up, around the original cause.
class KeyError final : public base::ErrorImpl {
 public:
  KeyError(std::vector<std::string> keys, base::Error cause)
      : keys_(std::move(keys)), cause_(std::move(cause)) {}
  // Walks the keys backwards because the innermost was stored first: {"header", "auth"} prints as
  // "auth.header".
  std::string Message() const override {
    std::string path;
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) {
      if (!path.empty()) path += '.';
      path += *it;
    }
    return "error decoding key " + path + ": " + cause_.Message();
  }
  std::vector<base::Error> Causes() const override { return {cause_}; }
  const std::vector<std::string>& keys() const { return keys_; }
  const base::Error& cause() const { return cause_; }

 private:
  std::vector<std::string> keys_;  // innermost first
  base::Error cause_;
};

// Passes an empty error through, so callers can wrap a call without testing its result. An error
// that already carries keys gets one more key around the same cause, which keeps a single flat
// KeyError with one path instead of a chain of nested messages.
base::Error AtKey(std::string_view key, const base::Error& err) {
  if (!err) return err;
  if (const auto* k = dynamic_cast<const KeyError*>(err.Impl())) {
    std::vector<std::string> keys = k->keys();
    keys.emplace_back(key);
    return base::Error::From<KeyError>(std::move(keys), k->cause());
  }
  return base::Error::From<KeyError>(std::vector<std::string>{std::string(key)}, err);
}

// One element: its type and the raw bytes of its value.
struct Elem {
  uint8_t type;
  // A view into the caller's document, not a copy; it is valid only while those bytes live.
  std::string_view value;
};

// Reads four bytes without a length check, so the element type must be known to hold them. The
// cast keeps the bit pattern: FF FF FF FF reads as -1.
int32_t I32(const Elem& e) { return int32_t(raw::U32(e.value.data())); }
int64_t I64(const Elem& e) { return int64_t(raw::U64(e.value.data())); }
// The integer is assembled from little-endian bytes first and its bits are then copied, which is
// independent of the host's byte order and of the alignment of the data.
double F64(const Elem& e) {
  uint64_t bits = raw::U64(e.value.data());
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
bool Bool(const Elem& e) { return e.value[0] != 0; }
// The view leaves out the terminator. The result of TakeString is not consulted; if it refuses the
// bytes, s stays an empty view.
std::string_view Str(const Elem& e) {
  std::string_view d = e.value, s;
  raw::TakeString(&d, &s);
  return s;
}
// Binary data and subtype; the old subtype's inner length is dropped.
std::string_view BinaryData(const Elem& e, uint8_t* subtype) {
  *subtype = uint8_t(e.value[4]);
  // Four length bytes and the subtype precede the data, hence offset 5. The old subtype repeats a
  // length inside: 06 00 00 00, 02, 02 00 00 00, "xy" yields just "xy".
  std::string_view d = e.value.substr(5);
  if (*subtype == kBinaryOld && d.size() >= 4) d.remove_prefix(4);
  return d;
}

// Calls f(key, elem) for each element of a checked document; stops at the
// first error f returns.
template <class F>
base::Error ForEach(std::string_view doc, F&& f) {
  bson_iter_t it;
  if (!bson_iter_init_from_data(&it, reinterpret_cast<const uint8_t*>(doc.data()), doc.size())) {
    return MalformedValue(kEmbeddedDocument);
  }
  while (bson_iter_next(&it)) {
    uint32_t key_len = bson_iter_key_len(&it);
    // The iterator's key and next_off are offsets into the document, and the value lies between
    // the key's NUL and the next element. For an int32 under "a" as first element, key is 5, start
    // is 7 and next_off is 11, which leaves four value bytes.
    size_t start = it.key + key_len + 1;
    Elem e{uint8_t(bson_iter_type(&it)), doc.substr(start, it.next_off - start)};
    if (base::Error err = f(std::string_view(doc.data() + it.key, key_len), e)) return err;
  }
  // bson_iter_next returns false both at the end and at a corrupt element; only err_off tells the
  // two apart.
  if (it.err_off != 0) return MalformedValue(kEmbeddedDocument);
  return {};
}

// The caller supplies the article in what, since it follows "into" directly.
base::Error Mismatch(const Elem& e, std::string_view what) {
  return base::Errorf("cannot decode %s into %s", TypeName(e.type), what);
}

base::Error BinarySubtypeError(uint8_t subtype, std::string_view type_name) {
  return base::Errorf(
      "only binary values with subtype 0x00 or 0x02 can be decoded into %s, but got subtype %d",
      type_name, subtype);
}

bool IsNullish(const Elem& e) { return e.type == kNull || e.type == kUndefined; }

// The integer an element holds, as the drivers read one into any integer.
base::Error ReadInteger(const Elem& e, bool truncate, int64_t* out) {
  switch (e.type) {
    case kInt32:
      *out = I32(e);
      return {};
    case kInt64:
      *out = I64(e);
      return {};
    case kDouble: {
      double f = F64(e);
      // Lets 7.0 through and refuses 5.5. NaN is refused here as well, because it never compares
      // equal to itself. With truncate set the test is skipped and 5.9 becomes 5.
      if (!truncate && std::floor(f) != f) return ErrCannotTruncate;
      if (f > double(std::numeric_limits<int64_t>::max())) {
        return base::Errorf("%g overflows int64", f);
      }
      // Go converts out-of-range values the hardware way; clamp instead of
      // invoking undefined behaviour.
      *out = f < double(std::numeric_limits<int64_t>::min()) || std::isnan(f)
                 ? std::numeric_limits<int64_t>::min()
                 : int64_t(f);
      return {};
    }
    case kBoolean:
      *out = Bool(e) ? 1 : 0;
      return {};
    case kNull:
    case kUndefined:
      *out = 0;
      return {};
    default:
      return Mismatch(e, "an integer type");
  }
}

// Only the narrow kinds need a check: the number arrives as an int64_t, so the remaining signed
// kinds take it unchanged. For int8, 100 passes and 300 gives "300 overflows int8".
base::Error CheckSigned(Kind k, int64_t i) {
  auto over = [&](std::string_view name) { return base::Errorf("%d overflows %s", i, name); };
  switch (k) {
    case Kind::kInt8:
      return i < INT8_MIN || i > INT8_MAX ? over("int8") : base::Error();
    case Kind::kInt16:
      return i < INT16_MIN || i > INT16_MAX ? over("int16") : base::Error();
    case Kind::kInt32:
      return i < INT32_MIN || i > INT32_MAX ? over("int32") : base::Error();
    default:
      return {};
  }
}

// The number comes in signed, so a negative one fails for each kind, and the caller's cast to
// uint64_t afterwards keeps the value. The 64-bit kinds need no upper bound because an int64_t
// cannot exceed them.
base::Error CheckUnsigned(Kind k, int64_t i) {
  auto over = [&](std::string_view name) { return base::Errorf("%d overflows %s", i, name); };
  switch (k) {
    case Kind::kUint8:
      return i < 0 || i > UINT8_MAX ? over("uint8") : base::Error();
    case Kind::kUint16:
      return i < 0 || i > UINT16_MAX ? over("uint16") : base::Error();
    case Kind::kUint32:
      return i < 0 || i > int64_t(UINT32_MAX) ? over("uint32") : base::Error();
    case Kind::kUint64:
      return i < 0 ? over("uint64") : base::Error();
    case Kind::kUintptr:
      return i < 0 ? over("uintptr") : base::Error();
    default:
      return i < 0 ? over("uint") : base::Error();
  }
}

// On success *out views the document and the caller copies it. Null sets *nil and leaves *out
// alone, so the caller can tell a missing value from empty data.
base::Error ReadBytes(const Elem& e, std::string_view type_name, std::string_view* out, bool* nil) {
  *nil = false;
  switch (e.type) {
    case kBinary: {
      uint8_t sub = 0;
      *out = BinaryData(e, &sub);
      if (sub != kBinaryGeneric && sub != kBinaryOld) return BinarySubtypeError(sub, type_name);
      return {};
    }
    case kString:
    case kSymbol:
      *out = Str(e);
      return {};
    case kNull:
    case kUndefined:
      *nil = true;
      return {};
    default:
      return Mismatch(e, "a " + std::string(type_name));
  }
}

class Decoder {
 public:
  base::Error Value(const Elem& e, const TypeInfo& t, void* v, bool truncate) {
    // Recursion follows the nesting of the document, so the remaining stack is tested before going
    // one level deeper; Generic does the same for its own recursion.
    if (json::StackLow()) return ErrExceededMaxDepth;
    // Pointers come before the type's own hook: null can then make the pointer nil, and otherwise
    // the hook runs on the pointee when Value is entered again.
    if (t.kind() == Kind::kPointer) return Pointer(e, t, v, truncate);
    // The hook receives the raw element, null included, and must judge the type itself; truncate
    // does not reach it.
    if (t.methods().unmarshal_bson_value != nullptr) {
      return t.methods().unmarshal_bson_value(v, e.type, e.value);
    }
    Kind k = t.kind();
    switch (k) {
      case Kind::kBool: {
        bool b = false;
        switch (e.type) {
          case kBoolean:
            b = Bool(e);
            break;
          case kInt32:
            b = I32(e) != 0;
            break;
          case kInt64:
            b = I64(e) != 0;
            break;
          case kDouble:
            b = F64(e) != 0;
            break;
          case kNull:
          case kUndefined:
            break;
          default:
            return Mismatch(e, "a boolean");
        }
        t.SetBool(v, b);
        return {};
      }
      case Kind::kFloat32:
      case Kind::kFloat64: {
        double f = 0;
        switch (e.type) {
          case kDouble:
            f = F64(e);
            break;
          case kInt32:
            f = I32(e);
            break;
          case kInt64:
            f = double(I64(e));
            break;
          case kBoolean:
            f = Bool(e) ? 1 : 0;
            break;
          case kNull:
          case kUndefined:
            break;
          default:
            return Mismatch(e, "a float32 or float64 type");
        }
        // Converting to float and back must give the same number. 0.5 passes, while 0.1 and the
        // integer 16777217 do not, since float32 has no exact form for them. NaN is let through
        // explicitly because it would fail the comparison.
        if (k == Kind::kFloat32 && !truncate && double(float(f)) != f && !std::isnan(f)) {
          return ErrCannotTruncate;
        }
        t.SetFloat(v, f);
        return {};
      }
      case Kind::kString: {
        std::string& s = t.Str(v);
        switch (e.type) {
          case kString:
          case kSymbol:
            s = Str(e);
            return {};
          // The compatible registry keeps an identifier's raw bytes.
          case kObjectID:
            s = e.value;
            return {};
          case kBinary: {
            uint8_t sub = 0;
            std::string_view d = BinaryData(e, &sub);
            if (sub != kBinaryGeneric && sub != kBinaryOld)
              return BinarySubtypeError(sub, "string");
            s = d;
            return {};
          }
          case kNull:
          case kUndefined:
            s.clear();
            return {};
          default:
            return Mismatch(e, "a string type");
        }
      }
      case Kind::kBytes: {
        std::string_view d;
        bool nil = false;
        if (base::Error err = ReadBytes(e, "[]byte", &d, &nil)) return err;
        if (nil) {
          t.SetNil(v);
        } else {
          t.BytesOf(v).Assign(d);
        }
        return {};
      }
      case Kind::kTime:
        return Time(e, t.TimeOf(v));
      case Kind::kInterface: {
        Dynamic& d = t.DynamicOf(v);
        // An undefined element becomes nil when it stands directly in an interface destination.
        // Deeper in a generic tree, Generic calls itself and keeps it as an Undefined marker.
        if (IsNullish(e)) {
          d.reset();
          return {};
        }
        return Generic(e, &d);
      }
      case Kind::kSlice:
        return Slice(e, t, v, truncate);
      case Kind::kArray:
        return Array(e, t, v, truncate);
      case Kind::kMap:
        return Map(e, t, v, truncate);
      case Kind::kStruct:
        // truncate is not handed on, because a record takes the setting from the plan of each
        // field.
        return Struct(e, t, v);
      default:
        break;
    }
    // The integer kinds share one path: read as int64_t, check the range of the destination, then
    // store. The check must precede the store, which would otherwise narrow the number.
    if (reflect::IsSignedInt(k) || reflect::IsUnsignedInt(k)) {
      int64_t i = 0;
      if (base::Error err = ReadInteger(e, truncate, &i)) return err;
      if (reflect::IsSignedInt(k)) {
        if (base::Error err = CheckSigned(k, i)) return err;
        t.SetInt(v, i);
      } else {
        if (base::Error err = CheckUnsigned(k, i)) return err;
        t.SetUint(v, uint64_t(i));
      }
      return {};
    }
    return Mismatch(e, "a " + t.String());
  }

 private:
  base::Error Pointer(const Elem& e, const TypeInfo& t, void* v, bool truncate) {
    if (IsNullish(e)) {
      t.SetNil(v);
      return {};
    }
    // An existing pointee is filled in place, and only a nil pointer gets a new object. Going back
    // through Value also handles pointers to pointers.
    void* p = t.Pointee(v);
    if (p == nullptr) p = t.Allocate(v);
    return Value(e, t.Elem(), p, truncate);
  }

  base::Error Time(const Elem& e, base::Time& out) {
    switch (e.type) {
      case kDateTime:
      case kInt64: {
        int64_t ms = I64(e);
        // Division rounds toward zero and the remainder keeps the sign: -1500 gives -1 second and
        // -500000000 nanoseconds, which together are still -1.5 seconds.
        out = base::Time::Unix(ms / 1000, ms % 1000 * 1000000).Local();
        return {};
      }
      case kTimestamp:
        // The ordinal fills the first four bytes and the seconds the next four; the ordinal has no
        // place in a time and is dropped.
        out = base::Time::Unix(raw::U32(e.value.data() + 4), 0).Local();
        return {};
      case kString: {
        // Parsed into a temporary, so text that fails to parse leaves the destination as it was.
        base::Time parsed;
        if (base::Error err = base::ParseTime(kTimeTextLayout, Str(e), &parsed)) return err;
        // Text keeps the offset it was written with, as Go's time.Parse does.
        out = parsed;
        return {};
      }
      case kNull:
      case kUndefined:
        out = base::Time();
        return {};
      default:
        return Mismatch(e, "a time.Time");
    }
  }

  base::Error Slice(const Elem& e, const TypeInfo& t, void* v, bool truncate) {
    const TypeInfo& et = t.Elem();
    if (IsNullish(e)) {
      t.SetNil(v);
      return {};
    }
    // Byte slices also accept binary data and text. The comparison is by descriptor identity, so
    // this applies to uint8_t itself; an array of numbers goes on to the element-wise path below.
    if (&et == &reflect::TypeOf<uint8_t>() && e.type != kArray) {
      std::string_view d;
      bool nil = false;
      if (base::Error err = ReadBytes(e, "[]byte", &d, &nil)) return err;
      t.MakeEmpty(v);
      t.Resize(v, d.size());
      for (size_t i = 0; i < d.size(); ++i) et.SetUint(t.Index(v, i), uint8_t(d[i]));
      return {};
    }
    if (e.type != kArray) return Mismatch(e, "a slice");
    // The elements are collected first, so the slice gets its final size before pointers to its
    // slots are taken. Only views are gathered, not the value bytes.
    std::vector<Elem> elems;
    if (base::Error err = ForEach(e.value, [&](std::string_view, const Elem& x) {
          elems.push_back(x);
          return base::Error();
        })) {
      return err;
    }
    // Done even for zero elements: an empty array reads as an empty slice, whereas null above
    // gives nil.
    t.MakeEmpty(v);
    t.Resize(v, elems.size());
    for (size_t i = 0; i < elems.size(); ++i) {
      if (base::Error err = Value(elems[i], et, t.Index(v, i), truncate)) {
        // The path uses the position; the key stored in the array element is ignored.
        return AtKey(std::to_string(i), err);
      }
    }
    return {};
  }

  base::Error Array(const Elem& e, const TypeInfo& t, void* v, bool truncate) {
    const TypeInfo& et = t.Elem();
    size_t n = t.ArrayLen();
    if (IsNullish(e)) {
      // A fixed array cannot be nil, so null overwrites each slot with a fresh zero value.
      for (size_t i = 0; i < n; ++i) {
        auto z = et.New();
        et.Copy(t.Index(v, i), z.get());
      }
      return {};
    }
    auto too_many = [&](size_t got) {
      return base::Errorf("more elements returned in array than can fit inside %s, got %d elements",
                          t.String(), got);
    };
    if (&et == &reflect::TypeOf<uint8_t>() && e.type == kBinary) {
      std::string_view d;
      bool nil = false;
      if (base::Error err = ReadBytes(e, t.String(), &d, &nil)) return err;
      if (d.size() > n) return too_many(d.size());
      // Slots past the data are not written; inside a record they are already zero, because Struct
      // cleared it.
      for (size_t i = 0; i < d.size(); ++i) et.SetUint(t.Index(v, i), uint8_t(d[i]));
      return {};
    }
    if (e.type != kArray) return Mismatch(e, "an array");
    size_t i = 0;
    return ForEach(e.value, [&](std::string_view, const Elem& x) -> base::Error {
      // Reached at the first element that does not fit. The whole array is then counted for the
      // message: with room for 2 and 5 elements present, it reports 5. The slots before it have
      // been filled by now.
      if (i >= n) {
        size_t got = 0;
        ForEach(e.value, [&](std::string_view, const Elem&) {
          ++got;
          return base::Error();
        });
        return too_many(got);
      }
      base::Error err = AtKey(std::to_string(i), Value(x, et, t.Index(v, i), truncate));
      ++i;
      return err;
    });
  }

  static base::Error MapKey(const TypeInfo& kt, std::string_view key, void* out) {
    if (kt.kind() == Kind::kString) {
      kt.Str(out) = key;
      return {};
    }
    if (reflect::IsSignedInt(kt.kind()) || reflect::IsUnsignedInt(kt.kind())) {
      std::string s(key);
      char* end = nullptr;
      // strtoll and strtoull set errno on overflow but do not clear it, so an old value would look
      // like a failure.
      errno = 0;
      if (reflect::IsSignedInt(kt.kind())) {
        long long i = std::strtoll(s.c_str(), &end, 10);
        // The whole text must be a number: "12x" stops at the x and fails. The empty key is
        // excluded separately, since there end already points at the NUL and it would pass as 0.
        if (errno == 0 && !s.empty() && *end == '\0') {
          kt.SetInt(out, i);
          return {};
        }
      } else if (!s.empty() && s[0] != '-') {
        // A leading minus has been ruled out above, because strtoull accepts "-1" and wraps it to
        // the largest value.
        unsigned long long u = std::strtoull(s.c_str(), &end, 10);
        if (errno == 0 && *end == '\0') {
          kt.SetUint(out, u);
          return {};
        }
      }
      return base::Errorf("failed to unmarshal number key %s", key);
    }
    return base::Errorf("bson: unsupported map key type %s", kt.String());
  }

  base::Error Map(const Elem& e, const TypeInfo& t, void* v, bool truncate) {
    if (IsNullish(e)) {
      t.SetNil(v);
      return {};
    }
    if (e.type != kEmbeddedDocument) return Mismatch(e, "a " + t.String());
    // Decoding replaces what the map held, as the compatible registry does.
    t.SetNil(v);
    // Makes an empty document an empty map rather than a nil one.
    t.MakeEmpty(v);
    return MapEntries(e.value, t, v, truncate);
  }

  base::Error MapEntries(std::string_view doc, const TypeInfo& t, void* v, bool truncate) {
    const TypeInfo& kt = t.Key();
    const TypeInfo& vt = t.Elem();
    return ForEach(doc, [&](std::string_view key, const Elem& x) -> base::Error {
      auto k = kt.New();
      // Returned without AtKey; the message for a bad number already quotes the key.
      if (base::Error err = MapKey(kt, key, k.get())) return err;
      // The value is decoded into a scratch object and inserted only on success, so a failing
      // entry does not appear in the map, though the entries before it remain.
      auto val = vt.New();
      if (base::Error err = Value(x, vt, val.get(), truncate)) return AtKey(key, err);
      vt.Copy(t.MapInsert(v, k.get()), val.get());
      return {};
    });
  }

  base::Error Struct(const Elem& e, const TypeInfo& t, void* v) {
    const StructPlan& plan = PlanFor(t);
    if (plan.error) return plan.error;
    // Plan errors and wrong element types are reported before the record is cleared, so in those
    // cases it keeps its contents.
    if (!IsNullish(e) && e.type != kEmbeddedDocument) return Mismatch(e, "a " + t.String());
    // Records are zeroed first: a key the document lacks reads as empty.
    auto zero = t.New();
    t.Copy(v, zero.get());
    if (IsNullish(e)) return {};
    // Stays null until the first key without a field arrives, so a document with none of these
    // leaves the inline map nil.
    void* inline_map = nullptr;
    return ForEach(e.value, [&](std::string_view key, const Elem& x) -> base::Error {
      if (const FieldPlan* f = plan.Lookup(key)) {
        // The path names the field as the plan spells it, which can differ in case from the key in
        // the document.
        return AtKey(f->name, Value(x, *f->type, f->Reach(v), f->truncate));
      }
      if (plan.inline_map == nullptr) return {};
      const TypeInfo& mt = *plan.inline_map;
      if (inline_map == nullptr) {
        inline_map = static_cast<char*>(v) + plan.inline_map_offset;
        if (mt.IsNil(inline_map)) mt.MakeEmpty(inline_map);
      }
      auto k = mt.Key().New();
      // Keys are stored as text, so the inline map must have a key type of string kind.
      mt.Key().Str(k.get()) = key;
      auto val = mt.Elem().New();
      if (base::Error err = Value(x, mt.Elem(), val.get(), false)) return AtKey(key, err);
      mt.Elem().Copy(mt.MapInsert(inline_map, k.get()), val.get());
      return {};
    });
  }

  base::Error Generic(const Elem& e, Dynamic* out) {
    if (json::StackLow()) return ErrExceededMaxDepth;
    switch (e.type) {
      case kDouble:
        *out = Dynamic::Of(F64(e));
        return {};
      case kString:
        *out = Dynamic::Of(std::string(Str(e)));
        return {};
      case kEmbeddedDocument: {
        Dynamic::Object obj;
        // An empty document must become an empty object, not a nil one.
        obj.MakeEmpty();
        if (base::Error err = ForEach(e.value, [&](std::string_view key, const Elem& x) {
              Dynamic d;
              if (base::Error err = Generic(x, &d)) return AtKey(key, err);
              // Assigning through operator[] means that a repeated key keeps its last value.
              obj.Items()[std::string(key)] = std::move(d);
              return base::Error();
            })) {
          return err;
        }
        *out = Dynamic::Of(std::move(obj));
        return {};
      }
      case kArray: {
        Dynamic::List list;
        list.MakeEmpty();
        size_t i = 0;
        if (base::Error err = ForEach(e.value, [&](std::string_view, const Elem& x) {
              Dynamic d;
              if (base::Error err = Generic(x, &d)) return AtKey(std::to_string(i), err);
              // Advanced only after a success, so the error above names the position that failed.
              ++i;
              list.push_back(std::move(d));
              return base::Error();
            })) {
          return err;
        }
        *out = Dynamic::Of(std::move(list));
        return {};
      }
      case kBinary: {
        uint8_t sub = 0;
        std::string_view d = BinaryData(e, &sub);
        if (sub == kBinaryGeneric || sub == kBinaryOld) {
          *out = Dynamic::Of(reflect::Bytes(d));
          return {};
        }
        // Other subtypes keep their number in a Binary; plain bytes would lose it.
        return Hooked<Binary>(e, out);
      }
      case kUndefined:
        return Hooked<Undefined>(e, out);
      case kObjectID:
        return Hooked<ObjectID>(e, out);
      case kBoolean:
        *out = Dynamic::Of(Bool(e));
        return {};
      case kDateTime: {
        base::Time t;
        // The result can be ignored, since Time has no failing path for a datetime.
        Time(e, t);
        *out = Dynamic::Of(t);
        return {};
      }
      case kNull:
        out->reset();
        return {};
      case kRegex:
        return Hooked<Regex>(e, out);
      case kDBPointer:
        return Hooked<DBPointer>(e, out);
      case kJavaScript:
        return Hooked<JavaScript>(e, out);
      case kSymbol:
        return Hooked<Symbol>(e, out);
      case kInt32:
        // The compatible registry maps int32 to Go's int.
        *out = Dynamic::Of(reflect::GoInt(I32(e)));
        return {};
      case kTimestamp:
        return Hooked<Timestamp>(e, out);
      case kInt64:
        *out = Dynamic::Of(I64(e));
        return {};
      case kDecimal128:
        return Hooked<Decimal128>(e, out);
      case kMinKey:
        return Hooked<MinKey>(e, out);
      case kMaxKey:
        return Hooked<MaxKey>(e, out);
      default:
        return Mismatch(e, "an empty interface");
    }
  }

  // Lets a primitive type read the raw element itself and sets *out only when that succeeds.
  template <class T>
  base::Error Hooked(const Elem& e, Dynamic* out) {
    T v{};
    if (base::Error err = v.UnmarshalBSONValue(e.type, e.value)) return err;
    *out = Dynamic::Of(std::move(v));
    return {};
  }
};

}  // namespace

base::Error UnmarshalValue(std::string_view data, const TypeInfo& t, void* v) {
  // Must run before decoding touches v. Errors found later, such as a type mismatch, can leave v
  // partly filled.
  if (base::Error err = ValidateDocument(data)) return err;
  // The document itself has no key, so a mismatch at the top carries no path. Truncation starts
  // off and is switched on by a field's plan.
  return Decoder().Value(Elem{kEmbeddedDocument, data}, t, v, false);
}

}  // namespace norq::encoding::bson
