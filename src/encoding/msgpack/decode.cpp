/*
 * Decodes MessagePack in two passes over the same bytes. The first walks the headers without
 * touching the destination and then rewinds; the second reads a header, dispatches on the kind of
 * the destination and recurses for fields, elements and pointees. Both passes share one cursor,
 * and a header is read once and then handed on, so code that receives a Head finds the cursor just
 * past it, at the payload or the first child. Payload sizes are proved when the header is read, so
 * taking a payload needs no further check.
 */
#include "encoding/msgpack/decode.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/json/stack_guard.h"
#include "encoding/msgpack/errors.h"
#include "encoding/msgpack/fields.h"
#include "encoding/msgpack/wire.h"
#include "reflect/dynamic.h"

namespace norq::encoding::msgpack {

namespace {

using reflect::Dynamic;
using reflect::Kind;
using reflect::TypeInfo;

constexpr int64_t kNanosPerSecond = 1000000000;

// One value's header as read from the input.
struct Head {
  enum Type { kNil, kBool, kInt, kFloat32, kFloat64, kStr, kBin, kArray, kMap, kExt } type = kNil;
  size_t at = 0;     // offset of the format byte
  bool b = false;    // kBool
  bool neg = false;  // kInt: negative, held in i; else held in u
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;      // kFloat32, kFloat64
  // For kExt this includes the type byte. For kMap it counts pairs, so twice as many values
  // follow.
  uint64_t len = 0;  // payload bytes of kStr, kBin, kExt; entries of kArray, kMap
};

const char* TypeName(Head::Type t) {
  switch (t) {
    case Head::kNil:
      return "nil";
    case Head::kBool:
      return "bool";
    case Head::kInt:
      return "integer";
    case Head::kFloat32:
      return "float32";
    case Head::kFloat64:
      return "float64";
    case Head::kStr:
      return "string";
    case Head::kBin:
      return "binary";
    case Head::kArray:
      return "array";
    case Head::kMap:
      return "map";
    case Head::kExt:
      return "extension";
  }
  return "?";
}

std::string IntText(const Head& h) { return h.neg ? std::to_string(h.i) : std::to_string(h.u); }

// Holds a view, so the input bytes must outlive the decoder. It is meant for one Validate followed
// by one Value, because the cursor is rewound only at the end of a successful Validate.
class Decoder {
 public:
  explicit Decoder(std::string_view data) : data_(data) {}

  // Checks that the input is exactly one well-formed value.
  base::Error Validate();
  base::Error Value(const TypeInfo& t, void* v);

 private:
  base::Error ReadHead(Head* h);
  // Compares with the bytes left instead of adding n to i_, which could wrap for a large n. The
  // subtraction cannot underflow, as i_ moves only over bytes already checked.
  base::Error Need(uint64_t n) const {
    if (n > data_.size() - i_) return ErrUnexpectedEnd;
    return base::Error();
  }
  // Reads a big-endian number, so 01 00 gives 256. It does no bounds check: callers call Need
  // first.
  uint64_t Take(int bytes) {
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v = (v << 8) | uint8_t(data_[i_ + size_t(k)]);
    i_ += size_t(bytes);
    return v;
  }
  // Returns a view into the input and moves past it, so it may be called only once for a header.
  // ReadHead has already checked the length.
  std::string_view Payload(const Head& h) {
    std::string_view s = data_.substr(i_, h.len);
    i_ += h.len;
    return s;
  }
  // Skips the value whose header h was just read.
  base::Error SkipRest(const Head& h);

  // This and the handlers below expect h to be read already, and on success leave i_ just after
  // the whole value.
  base::Error Into(const TypeInfo& t, void* v, const Head& h);
  base::Error Integer(const TypeInfo& t, void* v, const Head& h);
  base::Error TimeValue(const TypeInfo& t, void* v, const Head& h);
  base::Error Struct(const TypeInfo& t, void* v, const Head& h);
  base::Error MapValue(const TypeInfo& t, void* v, const Head& h);
  base::Error Interface(Dynamic& d, const Head& h);

  base::Error Mismatch(const TypeInfo& t, const Head& h, const std::string& what) const;
  base::Error Malformed(const Head& h, const std::string& what) const;
  std::string Where(const Head& h) const;

  std::string_view data_;
  size_t i_ = 0;
  std::vector<std::string_view> path_;  // field names down to the value
};

// Only record fields are on the path; slice indexes and map keys are not, so an error inside an
// element names just the fields around it. During Validate the path is empty and the offset stands
// alone.
std::string Decoder::Where(const Head& h) const {
  std::string s = " at offset " + std::to_string(h.at);
  if (!path_.empty()) {
    s += " (field ";
    for (size_t k = 0; k < path_.size(); ++k) {
      if (k > 0) s.push_back('.');
      s.append(path_[k]);
    }
    s.push_back(')');
  }
  return s;
}

base::Error Decoder::Mismatch(const TypeInfo& t, const Head& h, const std::string& what) const {
  return base::Wrap("msgpack: cannot decode " + what + " into " + t.String() + Where(h),
                    {ErrTypeMismatch});
}

base::Error Decoder::Malformed(const Head& h, const std::string& what) const {
  return base::Wrap("msgpack: " + what + Where(h), {ErrMalformed});
}

// Reads the format byte and any length or number that follows. For kStr, kBin and kExt it also
// checks that the payload is there, but leaves it unread. Counts of arrays and maps are not
// compared with the input here, so code that allocates by them must do that itself.
base::Error Decoder::ReadHead(Head* h) {
  *h = Head();
  h->at = i_;
  if (base::Error err = Need(1)) return err;
  uint8_t c = uint8_t(data_[i_++]);
  auto sized = [&](Head::Type type, int len_bytes) -> base::Error {
    h->type = type;
    if (base::Error err = Need(uint64_t(len_bytes))) return err;
    h->len = Take(len_bytes);
    return base::Error();
  };
  auto payload = [&](Head::Type type, int len_bytes) -> base::Error {
    if (base::Error err = sized(type, len_bytes)) return err;
    // The encoded length leaves out the type byte that follows it, so a length of 5 becomes 6.
    // This must come before Need, which then covers both.
    if (type == Head::kExt) ++h->len;  // the extension's type byte
    return Need(h->len);
  };
  auto uint_of = [&](int bytes) -> base::Error {
    h->type = Head::kInt;
    if (base::Error err = Need(uint64_t(bytes))) return err;
    h->u = Take(bytes);
    return base::Error();
  };
  // Non-negative values go to u even from a signed format, so neg alone tells readers which member
  // holds the number.
  auto int_of = [&](int bytes) -> base::Error {
    h->type = Head::kInt;
    if (base::Error err = Need(uint64_t(bytes))) return err;
    uint64_t raw = Take(bytes);
    int shift = 64 - 8 * bytes;
    // For the single byte ff the shift is 56: the byte moves to the top and comes back as -1. A 7f
    // comes back as 127.
    auto value = int64_t(raw << shift) >> shift;  // sign-extends
    if (value < 0) {
      h->neg = true;
      h->i = value;
    } else {
      h->u = uint64_t(value);
    }
    return base::Error();
  };

  if (c <= wire::kPositiveFixintMax) {
    h->type = Head::kInt;
    h->u = c;
    return base::Error();
  }
  if (c >= wire::kNegativeFixintMin) {
    h->type = Head::kInt;
    h->neg = true;
    // The byte is its own two's complement value: ff is -1 and e0 is -32.
    h->i = int8_t(c);
    return base::Error();
  }
  if ((c & 0xf0) == wire::kFixMap) {
    h->type = Head::kMap;
    h->len = c & 0x0f;
    return base::Error();
  }
  if ((c & 0xf0) == wire::kFixArray) {
    h->type = Head::kArray;
    h->len = c & 0x0f;
    return base::Error();
  }
  if ((c & 0xe0) == wire::kFixStr) {
    h->type = Head::kStr;
    h->len = c & 0x1f;
    return Need(h->len);
  }
  if (c >= wire::kFixExt1 && c <= wire::kFixExt16) {
    h->type = Head::kExt;
    // The five codes double the data size from 1 to 16 bytes, and the leading 1 is the type byte:
    // kFixExt1 gives 2, kFixExt16 gives 17.
    h->len = 1 + (uint64_t(1) << (c - wire::kFixExt1));
    return Need(h->len);
  }
  switch (c) {
    case wire::kNil:
      h->type = Head::kNil;
      return base::Error();
    case wire::kFalse:
    case wire::kTrue:
      h->type = Head::kBool;
      h->b = c == wire::kTrue;
      return base::Error();
    case wire::kBin8:
      return payload(Head::kBin, 1);
    case wire::kBin16:
      return payload(Head::kBin, 2);
    case wire::kBin32:
      return payload(Head::kBin, 4);
    case wire::kExt8:
      return payload(Head::kExt, 1);
    case wire::kExt16:
      return payload(Head::kExt, 2);
    case wire::kExt32:
      return payload(Head::kExt, 4);
    case wire::kFloat32:
      h->type = Head::kFloat32;
      if (base::Error err = Need(4)) return err;
      // Widening to double loses nothing, so Interface can later narrow the number back to the
      // same float.
      h->f = std::bit_cast<float>(uint32_t(Take(4)));
      return base::Error();
    case wire::kFloat64:
      h->type = Head::kFloat64;
      if (base::Error err = Need(8)) return err;
      h->f = std::bit_cast<double>(Take(8));
      return base::Error();
    case wire::kUint8:
      return uint_of(1);
    case wire::kUint16:
      return uint_of(2);
    case wire::kUint32:
      return uint_of(4);
    case wire::kUint64:
      return uint_of(8);
    case wire::kInt8:
      return int_of(1);
    case wire::kInt16:
      return int_of(2);
    case wire::kInt32:
      return int_of(4);
    case wire::kInt64:
      return int_of(8);
    case wire::kStr8:
      return payload(Head::kStr, 1);
    case wire::kStr16:
      return payload(Head::kStr, 2);
    case wire::kStr32:
      return payload(Head::kStr, 4);
    case wire::kArray16:
      return sized(Head::kArray, 2);
    case wire::kArray32:
      return sized(Head::kArray, 4);
    case wire::kMap16:
      return sized(Head::kMap, 2);
    case wire::kMap32:
      return sized(Head::kMap, 4);
    default:
      break;
  }
  // Every other code has been matched above.
  return Malformed(*h, "invalid code 0xc1");
}

// pending counts the values still to be read at all levels together. For 92 01 02 it starts at 2,
// each integer takes one off and adds nothing, and the walk ends at zero. A huge count costs no
// memory: the loop stops with an error as soon as ReadHead runs out of input.
base::Error Decoder::SkipRest(const Head& first) {
  // Iterative, so that no nesting depth can exhaust the stack.
  uint64_t pending = 0;
  Head h = first;
  while (true) {
    if (h.type == Head::kStr || h.type == Head::kBin || h.type == Head::kExt) {
      // Numbers, bools and nil were consumed with their header; only these three types have bytes
      // left to step over.
      i_ += h.len;
    } else if (h.type == Head::kArray) {
      pending += h.len;
    } else if (h.type == Head::kMap) {
      pending += 2 * h.len;
    }
    if (pending == 0) return base::Error();
    --pending;
    if (base::Error err = ReadHead(&h)) return err;
  }
}

// Checks structure only. Key types, number ranges and the fit with the destination are left to the
// second pass, so 81 01 02 passes here and still fails in Struct.
base::Error Decoder::Validate() {
  Head h;
  if (base::Error err = ReadHead(&h)) return err;
  if (base::Error err = SkipRest(h)) return err;
  if (i_ != data_.size()) {
    // A stand-alone header that only carries the offset of the first surplus byte into the
    // message.
    Head after;
    after.at = i_;
    return Malformed(after, std::to_string(data_.size() - i_) + " bytes after the value");
  }
  // Value has to start again from the first byte; without this it would find no input left.
  i_ = 0;
  return base::Error();
}

base::Error Decoder::Value(const TypeInfo& t, void* v) {
  Head h;
  if (base::Error err = ReadHead(&h)) return err;
  return Into(t, v, h);
}

// Serves integer and floating point destinations. Kinds without a line of their own below, such as
// kInt and kUint, keep the full 64-bit limits.
base::Error Decoder::Integer(const TypeInfo& t, void* v, const Head& h) {
  Kind k = t.kind();
  if (reflect::IsSignedInt(k)) {
    int64_t lo = INT64_MIN;
    int64_t hi = INT64_MAX;
    if (k == Kind::kInt8) lo = INT8_MIN, hi = INT8_MAX;
    if (k == Kind::kInt16) lo = INT16_MIN, hi = INT16_MAX;
    if (k == Kind::kInt32) lo = INT32_MIN, hi = INT32_MAX;
    // One bound is enough on each side: a negative number can only be too low, any other only too
    // high. For int8, 256 fails against 127 and -129 against -128.
    bool fits = h.neg ? h.i >= lo : h.u <= uint64_t(hi);
    if (!fits) return Mismatch(t, h, "integer " + IntText(h) + ", out of range,");
    t.SetInt(v, h.neg ? h.i : int64_t(h.u));
    return base::Error();
  }
  if (reflect::IsUnsignedInt(k)) {
    uint64_t hi = UINT64_MAX;
    if (k == Kind::kUint8) hi = UINT8_MAX;
    if (k == Kind::kUint16) hi = UINT16_MAX;
    if (k == Kind::kUint32) hi = UINT32_MAX;
    if (h.neg || h.u > hi) return Mismatch(t, h, "integer " + IntText(h) + ", out of range,");
    t.SetUint(v, h.u);
    return base::Error();
  }
  if (reflect::IsFloat(k)) {
    // Whole numbers beyond 2^53 may be rounded here; that does not count as a mismatch.
    t.SetFloat(v, h.neg ? double(h.i) : double(h.u));
    return base::Error();
  }
  return Mismatch(t, h, "integer");
}

// A wrong shape or element type is a mismatch, while integers outside the permitted range are
// malformed. A nil does not get here, since Into deals with it first.
base::Error Decoder::TimeValue(const TypeInfo& t, void* v, const Head& h) {
  if (h.type != Head::kArray || h.len != 2) {
    return Mismatch(t, h,
                    h.type == Head::kArray ? "array of " + std::to_string(h.len)
                                           : std::string(TypeName(h.type)));
  }
  Head sec, nsec;
  if (base::Error err = ReadHead(&sec)) return err;
  if (sec.type != Head::kInt) return Mismatch(t, sec, std::string(TypeName(sec.type)) + " seconds");
  if (base::Error err = ReadHead(&nsec)) return err;
  if (nsec.type != Head::kInt) {
    return Mismatch(t, nsec, std::string(TypeName(nsec.type)) + " nanoseconds");
  }
  // The limit is the largest count to which kUnixToInternal can still be added within int64_t.
  if (!sec.neg && sec.u > uint64_t(INT64_MAX - base::Time::kUnixToInternal)) {
    return Malformed(sec, "seconds " + IntText(sec) + " beyond the range of a time");
  }
  // Accepts 0 to 999999999, so one instant has one spelling: a full second must be carried into
  // the seconds.
  if (nsec.neg || nsec.u >= uint64_t(kNanosPerSecond)) {
    return Malformed(nsec, "nanoseconds " + IntText(nsec) + " outside a second");
  }
  t.TimeOf(v) = base::Time::Unix(sec.neg ? sec.i : int64_t(sec.u), int64_t(nsec.u));
  return base::Error();
}

// Walks the pairs in input order and writes straight into the fields. A repeated key decodes onto
// the same field again, and an error leaves the earlier fields changed.
base::Error Decoder::Struct(const TypeInfo& t, void* v, const Head& h) {
  if (h.type != Head::kMap) return Mismatch(t, h, TypeName(h.type));
  const StructPlan& plan = PlanFor(t);
  for (uint64_t n = 0; n < h.len; ++n) {
    Head key;
    if (base::Error err = ReadHead(&key)) return err;
    if (key.type != Head::kStr) {
      return Malformed(key, std::string(TypeName(key.type)) + " key in a map for " + t.String());
    }
    std::string_view name = Payload(key);
    const FieldPlan* f = plan.Lookup(name);
    Head val;
    // The header is read before the lookup result is used, because both SkipRest and Into continue
    // from it.
    if (base::Error err = ReadHead(&val)) return err;
    if (f == nullptr) {
      if (base::Error err = SkipRest(val)) return err;
      continue;
    }
    // The name must be on the path before Into runs, since error texts are built inside it. It is
    // popped before err is tested, so the path stays balanced on failure too.
    path_.push_back(f->name);
    base::Error err = Into(*f->type, f->Reach(v), val);
    path_.pop_back();
    if (err) return err;
  }
  return base::Error();
}

base::Error Decoder::MapValue(const TypeInfo& t, void* v, const Head& h) {
  if (h.type != Head::kMap) return Mismatch(t, h, TypeName(h.type));
  // A pair takes at least two bytes, one for the key and one for the value. Halving the bytes left
  // avoids doubling the count.
  if (h.len > (data_.size() - i_) / 2) return ErrUnexpectedEnd;
  const TypeInfo& kt = t.Key();
  const TypeInfo& et = t.Elem();
  // Dropping the old map and then making an empty one means that no earlier entries survive and
  // that zero pairs give an empty map, not a nil one.
  t.SetNil(v);
  t.MakeEmpty(v);
  for (uint64_t n = 0; n < h.len; ++n) {
    std::shared_ptr<void> key = kt.New();
    if (base::Error err = Value(kt, key.get())) return err;
    // The key has to be complete before it is inserted; the value is then decoded directly into
    // its slot.
    void* slot = t.MapInsert(v, key.get());
    if (base::Error err = Value(et, slot)) return err;
  }
  return base::Error();
}

// Picks the held type from the input alone. Lists and maps are built aside and assigned at the
// end, so a failure inside one leaves d as it was.
base::Error Decoder::Interface(Dynamic& d, const Head& h) {
  switch (h.type) {
    case Head::kNil:
      d.reset();
      return base::Error();
    case Head::kBool:
      d = Dynamic::Of(h.b);
      return base::Error();
    case Head::kInt:
      if (h.neg) {
        d = Dynamic::Of(h.i);
      } else if (h.u <= uint64_t(INT64_MAX)) {
        d = Dynamic::Of(int64_t(h.u));
      } else {
        d = Dynamic::Of(h.u);
      }
      return base::Error();
    case Head::kFloat32:
      d = Dynamic::Of(float(h.f));
      return base::Error();
    case Head::kFloat64:
      d = Dynamic::Of(h.f);
      return base::Error();
    case Head::kStr:
      d = Dynamic::Of(std::string(Payload(h)));
      return base::Error();
    case Head::kBin:
      d = Dynamic::Of(reflect::Bytes(Payload(h)));
      return base::Error();
    case Head::kArray: {
      // An element takes at least one byte, so this bounds the resize below by the size of the
      // input rather than by the announced count.
      if (h.len > data_.size() - i_) return ErrUnexpectedEnd;
      Dynamic::List list;
      list.resize(h.len);
      const TypeInfo& dt = reflect::TypeOf<Dynamic>();
      for (uint64_t n = 0; n < h.len; ++n) {
        if (base::Error err = Value(dt, &list[n])) return err;
      }
      d = Dynamic::Of(std::move(list));
      return base::Error();
    }
    case Head::kMap: {
      Dynamic::Object obj = Dynamic::Object::Empty();
      const TypeInfo& dt = reflect::TypeOf<Dynamic>();
      for (uint64_t n = 0; n < h.len; ++n) {
        Head key;
        if (base::Error err = ReadHead(&key)) return err;
        if (key.type != Head::kStr) {
          // Such a map is well-formed but has no form here, hence a mismatch; Struct reports a
          // non-string key as malformed instead.
          return Mismatch(dt, key, std::string("a map with ") + TypeName(key.type) + " keys");
        }
        std::string name(Payload(key));
        if (base::Error err = Value(dt, &obj[name])) return err;
      }
      d = Dynamic::Of(std::move(obj));
      return base::Error();
    }
    // No destination kind accepts an extension. One can only be passed over, as the value of an
    // unknown key.
    case Head::kExt:
      break;
  }
  return Mismatch(reflect::TypeOf<Dynamic>(), h, "extension");
}

// Central dispatch. A case that breaks out of the switch has met a value of the wrong type and
// ends in the mismatch at the bottom.
base::Error Decoder::Into(const TypeInfo& t, void* v, const Head& h) {
  Kind k = t.kind();
  // Handled ahead of the kinds, so the cases below never see nil and a nil pointer is not
  // allocated for it.
  if (h.type == Head::kNil) {
    switch (k) {
      case Kind::kPointer:
      case Kind::kSlice:
      case Kind::kMap:
      case Kind::kBytes:
      case Kind::kInterface:
        t.SetNil(v);
        return base::Error();
      default: {
        // Copying a fresh value resets the whole destination, including all fields of a struct.
        std::shared_ptr<void> zero = t.New();
        t.Copy(v, zero.get());
        return base::Error();
      }
    }
  }
  switch (k) {
    case Kind::kBool:
      if (h.type != Head::kBool) break;
      t.SetBool(v, h.b);
      return base::Error();
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUintptr:
      if (h.type != Head::kInt) break;
      return Integer(t, v, h);
    case Kind::kFloat32:
    case Kind::kFloat64:
      // Conversion goes one way: integers enter floating point fields, but a float is refused by
      // integer fields even when it is whole.
      if (h.type == Head::kInt) return Integer(t, v, h);
      if (h.type != Head::kFloat32 && h.type != Head::kFloat64) break;
      t.SetFloat(v, h.f);
      return base::Error();
    case Kind::kString:
      if (h.type != Head::kStr) break;
      t.Str(v).assign(Payload(h));
      return base::Error();
    case Kind::kBytes:
      if (h.type != Head::kBin) break;
      t.BytesOf(v).Assign(Payload(h));
      return base::Error();
    case Kind::kTime:
      return TimeValue(t, v, h);
    case Kind::kStruct:
      // Validate does not recurse and lets any depth through, so the limit is enforced here,
      // before each kind that can recurse. A time needs no check, as it reads just two numbers.
      if (json::StackLow()) return ErrExceededMaxDepth;
      return Struct(t, v, h);
    case Kind::kMap:
      if (json::StackLow()) return ErrExceededMaxDepth;
      return MapValue(t, v, h);
    case Kind::kSlice: {
      if (h.type != Head::kArray) break;
      if (json::StackLow()) return ErrExceededMaxDepth;
      if (h.len > data_.size() - i_) return ErrUnexpectedEnd;
      // Old elements are dropped first. Otherwise a record element whose map lacks some keys would
      // show fields left from the previous contents.
      t.SetNil(v);
      t.Resize(v, h.len);
      const TypeInfo& et = t.Elem();
      for (uint64_t n = 0; n < h.len; ++n) {
        if (base::Error err = Value(et, t.Index(v, n))) return err;
      }
      return base::Error();
    }
    case Kind::kArray: {
      if (h.type != Head::kArray) break;
      // The count must match exactly. Unlike a slice, the array is then filled in place, over the
      // elements it holds.
      if (h.len != t.ArrayLen()) return Mismatch(t, h, "array of " + std::to_string(h.len));
      if (json::StackLow()) return ErrExceededMaxDepth;
      const TypeInfo& et = t.Elem();
      for (uint64_t n = 0; n < h.len; ++n) {
        if (base::Error err = Value(et, t.Index(v, n))) return err;
      }
      return base::Error();
    }
    case Kind::kPointer: {
      if (json::StackLow()) return ErrExceededMaxDepth;
      // An existing pointee is decoded into, so its fields without a key keep their values; only a
      // nil pointer gets a new one. The same header is passed down, because the pointer itself
      // takes no bytes.
      void* p = t.Pointee(v);
      if (p == nullptr) p = t.Allocate(v);
      return Into(t.Elem(), p, h);
    }
    case Kind::kInterface:
      if (json::StackLow()) return ErrExceededMaxDepth;
      return Interface(t.DynamicOf(v), h);
    case Kind::kInvalid:
      break;
  }
  std::string what = TypeName(h.type);
  if (h.type == Head::kInt) what += " " + IntText(h);
  return Mismatch(t, h, what);
}

}  // namespace

// The first pass must finish before Value may write. That is what leaves the destination untouched
// when input is cut short.
base::Error UnmarshalValue(std::string_view data, const TypeInfo& t, void* v) {
  Decoder d(data);
  if (base::Error err = d.Validate()) return err;
  return d.Value(t, v);
}

}  // namespace norq::encoding::msgpack
