/*
 * Turns a described value into MessagePack by walking its TypeInfo. Encode switches on the kind,
 * writes scalars through the wire helpers and hands records, maps and sequences to Struct,
 * MapValue and List, which call Encode again for their parts. They all append to one string that
 * Encoder holds by reference, and a failing step returns at once with its partial output still
 * there. AppendValue is the entry point and undoes that output.
 */
#include "encoding/msgpack/encode.h"

#include "encoding/json/stack_guard.h"
#include "encoding/msgpack/errors.h"
#include "encoding/msgpack/fields.h"
#include "encoding/msgpack/wire.h"
#include "reflect/dynamic.h"

namespace norq::encoding::msgpack {

namespace {

using reflect::Kind;
using reflect::TypeInfo;

base::Error Unsupported(const TypeInfo& t, const std::string& what) {
  return base::Wrap("msgpack: unsupported " + what + " of type " + t.String(), {ErrUnsupported});
}

class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}

  base::Error Encode(const TypeInfo& t, const void* v);

 private:
  base::Error Struct(const TypeInfo& t, const void* v);
  base::Error MapValue(const TypeInfo& t, const void* v);
  base::Error List(const TypeInfo& t, const void* v);

  std::string& out_;
};

base::Error Encoder::Struct(const TypeInfo& t, const void* v) {
  const StructPlan& plan = PlanFor(t);
  // The entry count comes before the entries, so fields behind embedded pointers are counted
  // first: a nil pointer on the way makes Find return null. Without such pointers the count is
  // fixed per type and the header is ready made.
  if (plan.has_hops) {
    size_t n = 0;
    for (const FieldPlan& f : plan.fields) n += f.Find(v) != nullptr;
    wire::AppendMapHeader(out_, n);
  } else {
    out_ += plan.header;
  }
  for (const FieldPlan& f : plan.fields) {
    const void* fv = f.Find(v);
    // Must skip exactly the fields the count above left out, or the header would announce a wrong
    // number of entries.
    if (fv == nullptr) continue;
    out_ += f.key;
    if (base::Error err = Encode(*f.type, fv)) return err;
  }
  return base::Error();
}

base::Error Encoder::MapValue(const TypeInfo& t, const void* v) {
  if (t.IsNil(v)) {
    wire::AppendNil(out_);
    return base::Error();
  }
  size_t n = t.Len(v);
  if (n > wire::kMaxLength) return Unsupported(t, "map length");
  wire::AppendMapHeader(out_, n);
  const TypeInfo& kt = t.Key();
  const TypeInfo& vt = t.Elem();
  base::Error err;
  // The map iterates in ascending key order.
  t.MapRange(v, [&](const void* k, const void* val) {
    // The callback cannot stop the iteration, so after a failure the remaining entries are passed
    // over and the first error is kept.
    if (err) return;
    err = Encode(kt, k);
    if (!err) err = Encode(vt, val);
  });
  return err;
}

base::Error Encoder::List(const TypeInfo& t, const void* v) {
  size_t n = t.Len(v);
  if (n > wire::kMaxLength) return Unsupported(t, "array length");
  wire::AppendArrayHeader(out_, n);
  const TypeInfo& et = t.Elem();
  for (size_t i = 0; i < n; ++i) {
    if (base::Error err = Encode(et, t.Index(v, i))) return err;
  }
  return base::Error();
}

base::Error Encoder::Encode(const TypeInfo& t, const void* v) {
  switch (t.kind()) {
    case Kind::kBool:
      wire::AppendBool(out_, t.GetBool(v));
      return base::Error();
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
      wire::AppendInt(out_, t.GetInt(v));
      return base::Error();
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUintptr:
      wire::AppendUint(out_, t.GetUint(v));
      return base::Error();
    case Kind::kFloat32:
      wire::AppendFloat32(out_, float(t.GetFloat(v)));
      return base::Error();
    case Kind::kFloat64:
      wire::AppendFloat64(out_, t.GetFloat(v));
      return base::Error();
    case Kind::kString: {
      const std::string& s = t.Str(v);
      // Tested before the header is written, since the length has to fit the header's length
      // field.
      if (s.size() > wire::kMaxLength) return Unsupported(t, "string length");
      wire::AppendStrHeader(out_, s.size());
      out_ += s;
      return base::Error();
    }
    case Kind::kBytes: {
      const reflect::Bytes& b = t.BytesOf(v);
      if (b.IsNil()) {
        wire::AppendNil(out_);
        return base::Error();
      }
      if (b.size() > wire::kMaxLength) return Unsupported(t, "binary length");
      wire::AppendBinHeader(out_, b.size());
      out_ += b.view();
      return base::Error();
    }
    case Kind::kTime: {
      const base::Time& tm = t.TimeOf(v);
      // One nanosecond before the epoch is second -1 plus 999999999 nanoseconds: 92 ff ce 3b 9a c9
      // ff.
      wire::AppendArrayHeader(out_, 2);
      wire::AppendInt(out_, tm.Unix());
      wire::AppendUint(out_, uint64_t(tm.Nanosecond()));
      return base::Error();
    }
    case Kind::kStruct:
      if (json::StackLow()) return ErrExceededMaxDepth;
      return Struct(t, v);
    case Kind::kMap:
      if (json::StackLow()) return ErrExceededMaxDepth;
      return MapValue(t, v);
    case Kind::kSlice:
      // Only the slice case tests for nil; a fixed-size array enters below and is written as an
      // array even with no elements.
      if (t.IsNil(v)) {
        wire::AppendNil(out_);
        return base::Error();
      }
      [[fallthrough]];
    case Kind::kArray:
      if (json::StackLow()) return ErrExceededMaxDepth;
      return List(t, v);
    case Kind::kPointer: {
      const void* p = t.Pointee(v);
      if (p == nullptr) {
        wire::AppendNil(out_);
        return base::Error();
      }
      // A pointer cycle recurses until the stack guard stops it.
      if (json::StackLow()) return ErrExceededMaxDepth;
      return Encode(t.Elem(), p);
    }
    case Kind::kInterface: {
      const reflect::Dynamic& d = t.DynamicOf(v);
      if (d.IsNil()) {
        wire::AppendNil(out_);
        return base::Error();
      }
      // The held value is written bare, with nothing in the output to name its type.
      return Encode(*d.Type(), d.Value());
    }
    case Kind::kInvalid:
      break;
  }
  return Unsupported(t, "value");
}

}  // namespace

base::Error AppendValue(std::string* out, const TypeInfo& t, const void* v) {
  size_t mark = out->size();
  Encoder e(*out);
  base::Error err = e.Encode(t, v);
  // Cuts off whatever was appended before the failure, at any depth, while keeping the bytes the
  // caller already had.
  if (err) out->resize(mark);
  return err;
}

}  // namespace norq::encoding::msgpack
