/*
 * Decodes a gob value by walking the received type description and the local type side by side.
 * Decode and Skip both run inside Attempt, which opens a read on in_ and then commits it or rolls
 * it back. DecodeTop checks the two types against each other before any of the value is read;
 * DecodeElem, DecodeStruct and DecodeInterface then call one another down the value, passing the
 * nesting depth along. Records go through a StructPlan, built by PlanFor on first use and kept in
 * plans_. The element budget and the field name for range errors are members shared by the whole
 * descent, so Attempt resets them for each value.
 */
#include "encoding/gob/decoder.h"

#include <fmt/format.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "encoding/gob/errors.h"
#include "encoding/gob/registry.h"
#include "encoding/gob/skipper.h"
#include "encoding/gob/time_binary.h"

namespace norq::encoding::gob {

namespace {

using reflect::Kind;

// Go limits the name of an interface value's type to this many bytes.
constexpr size_t kMaxTypeNameLength = 1024;

base::Error ErrRange() { return Fail("bad data: field numbers out of bounds"); }

// Go's %q for the texts of names read off the wire, which may be anything.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  // The byte has to be unsigned: a signed char from 0x80 up would be negative, pass for a control
  // byte and print with a minus sign. A newline comes out as \x0a, and each byte of a multi-byte
  // character is escaped by itself.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  out.push_back('"');
  return out;
}

// The wire has one signed integer type, so the width is checked only here. For kInt8, 127 passes
// and 300 does not; kinds not listed take the whole int64_t range.
bool IntFits(Kind k, int64_t x) {
  switch (k) {
    case Kind::kInt8:
      return x >= INT8_MIN && x <= INT8_MAX;
    case Kind::kInt16:
      return x >= INT16_MIN && x <= INT16_MAX;
    case Kind::kInt32:
      return x >= INT32_MIN && x <= INT32_MAX;
    default:
      return true;
  }
}

// The unsigned counterpart: for kUint16, 65535 passes and 65536 does not.
bool UintFits(Kind k, uint64_t x) {
  switch (k) {
    case Kind::kUint8:
      return x <= UINT8_MAX;
    case Kind::kUint16:
      return x <= UINT16_MAX;
    case Kind::kUint32:
      return x <= UINT32_MAX;
    default:
      return true;
  }
}

}  // namespace

// Runs one read of the stream: rolled back when the bytes ran out, so the
// same value can be read again once more are in; consumed otherwise.
template <class Body>
base::Error Decoder::Attempt(Body body) {
  if (auto err = in_.Begin()) return err;
  // A plan points at WireType objects held by the reader, so plans made under another generation
  // are dropped before PlanFor can find one.
  if (plans_generation_ != in_.Generation()) {
    plans_.clear();
    plans_generation_ = in_.Generation();
  }
  // Cleared so that a range error in a bare top-level number names its type, not a field of the
  // value before.
  field_name_ = nullptr;
  // The budget covers one value and starts full at each try, so a value read again after
  // ErrNeedMore does not pay twice. LastValueSize later works from what is left.
  elements_left_ = in_.Options().max_elements;
  base::Error err = body();
  // A message over the limit is kept as well, since the caller may raise the limit and try again.
  // Other errors commit, so a bad message is not met a second time.
  if (base::Is(err, ErrNeedMore()) || base::Is(err, ErrMessageTooLarge())) {
    in_.Rollback();
  } else {
    in_.Commit();
  }
  return err;
}

base::Error Decoder::Decode(const reflect::TypeInfo& type, void* value) {
  return Attempt([&]() -> base::Error {
    TypeId id = 0;
    if (auto err = in_.NextTypeId(false, id)) return err;
    return DecodeTop(id, LocalType::Of(type), value, 0);
  });
}

base::Error Decoder::Skip() {
  return Attempt([&]() -> base::Error {
    TypeId id = 0;
    if (auto err = in_.NextTypeId(false, id)) return err;
    // There is no local type here, so the received description alone says how far to read.
    return SkipTop(in_, id, 0);
  });
}

// Serves error texts only, so an undefined id gives a phrase instead of an error.
std::string Decoder::RemoteName(TypeId id) const {
  std::string_view basic = BasicTypeName(id);
  if (!basic.empty()) return std::string(basic);
  const WireType* wire = in_.Wire(id);
  if (wire == nullptr) return fmt::format("undefined type id {}", id);
  if (!wire->name.empty()) return wire->name;
  switch (wire->form) {
    case WireType::Form::kArray:
      return "array";
    case WireType::Form::kSlice:
      return "slice";
    case WireType::Form::kStruct:
      return "struct";
    case WireType::Form::kMap:
      return "map";
    default:
      return "encoded value";
  }
}

// Go's compatibleType: which received types a local type accepts.
bool Decoder::Compatible(const LocalType& lt, TypeId id) const {
  const WireType* wire = in_.Wire(id);
  // An id without a description has a null wire, which matches no form.
  auto form_is = [&](WireType::Form f) { return wire != nullptr && wire->form == f; };
  switch (lt.category()) {
    case Category::kTime:
    case Category::kGobEncoder:
      return form_is(WireType::Form::kGobEncoder);
    case Category::kBinary:
      return form_is(WireType::Form::kBinaryMarshaler);
    default:
      break;
  }
  // A value written by its type's own methods is opaque bytes. Without this test the struct case
  // below would accept it.
  if (wire != nullptr && wire->IsExternal()) return false;
  switch (lt.category()) {
    case Category::kBool:
      return id == kTBool;
    case Category::kInt:
      return id == kTInt;
    case Category::kUint:
      return id == kTUint;
    case Category::kFloat:
      return id == kTFloat;
    case Category::kString:
      return id == kTString;
    case Category::kBytes:
      return id == kTBytes;
    case Category::kInterface:
      return id == kTInterface;
    case Category::kArray:
      // Lengths are part of an array's type, so a received [3]T does not fit a local [4]T even
      // before a value is read.
      return form_is(WireType::Form::kArray) &&
             wire->len == static_cast<int64_t>(lt.Base().ArrayLen()) &&
             Compatible(lt.Elem(), wire->elem);
    case Category::kSlice:
      return form_is(WireType::Form::kSlice) && Compatible(lt.Elem(), wire->elem);
    case Category::kMap:
      return form_is(WireType::Form::kMap) && Compatible(lt.Key(), wire->key) &&
             Compatible(lt.Elem(), wire->elem);
    case Category::kStruct:
      // Fields are left to PlanFor, which runs when such a value is reached. Stopping here also
      // keeps a record that contains itself from recursing without end.
      return true;
    default:
      return false;
  }
}

base::Error Decoder::PlanFor(TypeId id, const LocalType& lt, const StructPlan*& plan) {
  // Keyed by the base type, so a record and a pointer to it share one plan.
  PlanKey key{id, &lt.Base()};
  auto it = plans_.find(key);
  if (it != plans_.end()) {
    plan = it->second.get();
    return {};
  }
  const WireType* wire = in_.Wire(id);
  if (wire == nullptr || wire->form != WireType::Form::kStruct) {
    return Fail(fmt::format("type mismatch in decoder: want struct type {}; got non-struct",
                            lt.Base().String()));
  }
  auto p = std::make_unique<StructPlan>();
  p->wire = wire;
  for (const FieldType& wf : wire->fields) {
    // Each error in this loop returns before the plan is stored, so a failed pairing is worked out
    // again the next time.
    if (wf.name.empty()) return Fail("empty name for remote field of type " + wire->name);
    FieldPlan fp;
    fp.id = wf.id;
    for (const LocalField& f : lt.Fields()) {
      if (f.name == wf.name) {
        fp.local = &f;
        break;
      }
    }
    if (fp.local != nullptr) {
      // A field that matches by name but not by type fails the whole record, even if the value at
      // hand leaves that field out.
      if (!Compatible(fp.local->Local(), wf.id)) {
        return Fail(fmt::format("wrong type ({}) for received field {}.{}",
                                fp.local->type->String(), wire->name, wf.name));
      }
      p->matched_any = true;
    } else if (!IsBasicTypeId(wf.id) && in_.Wire(wf.id) == nullptr) {
      // A field the receiver lacks still has to be skipped by its type, so the type must be known.
      // Basic ids need no definition.
      return Fail(fmt::format("bad data: undefined type id {}", wf.id));
    }
    // Unmatched fields are added too, with a null local: DecodeStruct uses the field number on the
    // wire as the index into this list.
    p->fields.push_back(fp);
  }
  // Taken before the move, which empties p. The plan itself stays where it is when plans_ grows,
  // so DecodeStruct can hold a reference while nested records add plans.
  plan = p.get();
  plans_.emplace(key, std::move(p));
  return {};
}

// A value that stands alone: at the top of a message or inside an
// interface.
base::Error Decoder::DecodeTop(TypeId id, const LocalType& lt, void* v, int depth) {
  if (lt.category() == Category::kStruct) {
    const StructPlan* plan = nullptr;
    if (auto err = PlanFor(id, lt, plan)) return err;
    // Sharing no field is an error only if both sides have fields; an empty record on either side
    // decodes to nothing.
    if (!plan->matched_any && !lt.Base().Fields().empty() && !plan->wire->fields.empty()) {
      return Fail("type mismatch: no fields matched compiling decoder for " + lt.Base().Name());
    }
    return DecodeStruct(*plan, lt.DerefAlloc(v), depth);
  }
  if (!Compatible(lt, id)) {
    if (lt.category() == Category::kInterface) {
      return Fail("local interface type " + lt.Type().String() +
                  " can only be decoded from remote interface type; received concrete type " +
                  RemoteName(id));
    }
    return Fail("decoding into local type " + lt.Type().String() + ", received remote type " +
                RemoteName(id));
  }
  // A value that is not a record is preceded by a zero byte. In 03 04 00 06, 03 is the byte count,
  // 04 the id of int, 00 this delta and 06 the value 3.
  uint64_t delta = 0;
  if (auto err = in_.Message().ReadUint(delta)) return err;
  if (delta != 0) return Fail("decode: corrupted data: non-zero delta for singleton");
  return DecodeElem(id, lt, lt.DerefAlloc(v), depth);
}

base::Error Decoder::DecodeStruct(const StructPlan& plan, void* v, int depth) {
  if (depth > in_.Options().max_depth) return Fail("invalid nesting depth");
  ByteReader& m = in_.Message();
  const auto n = static_cast<int64_t>(plan.fields.size());
  // Fields arrive as steps from the one before, starting at -1, and zero-valued ones may be left
  // out. Fields 0 and 2 come as deltas 1 and 2, and a delta of 0 ends the record, as does the end
  // of the message.
  int64_t field = -1;
  while (!m.Empty()) {
    uint64_t delta = 0;
    if (auto err = m.ReadUint(delta)) return err;
    if (delta == 0) break;
    // The right side is the number of fields still ahead, never negative as field stays below n.
    // Comparing before the cast keeps a huge delta from overflowing field: with two fields and
    // none read, 2 is the largest delta accepted.
    if (delta > static_cast<uint64_t>(n - field - 1)) return ErrRange();
    field += static_cast<int64_t>(delta);
    const FieldPlan& fp = plan.fields[static_cast<size_t>(field)];
    if (fp.local == nullptr) {
      if (auto err = SkipValue(in_, fp.id, depth + 1)) return err;
      continue;
    }
    const LocalType& flt = fp.local->Local();
    void* fv = static_cast<char*>(v) + fp.local->offset;
    // Nested records overwrite this, so a range error names the field last started.
    field_name_ = &fp.local->name;
    if (auto err = DecodeElem(fp.id, flt, flt.DerefAlloc(fv), depth + 1)) return err;
  }
  return {};
}

base::Error Decoder::OutOfRange(const reflect::TypeInfo& t) const {
  // Built with base::New and not Fail, so this text carries no "gob: " prefix.
  return base::New("value for \"" + (field_name_ ? *field_name_ : t.String()) + "\" out of range");
}

// An element count, which can be no more than the bytes left (each element
// takes at least one) nor than what the value may still hold.
base::Error Decoder::ReadCount(uint64_t& n) {
  ByteReader& m = in_.Message();
  if (auto err = m.ReadUint(n)) return err;
  // Checked before the caller allocates: a count of 100 with 2 bytes left is refused at once.
  if (n > m.Remaining()) {
    return Fail(fmt::format("invalid element count {}: exceeds input size {}", n, m.Remaining()));
  }
  // Nested collections draw on the same budget. With a limit of 2, an outer slice of two slices
  // uses it up, and the first inner element fails. Comparing before subtracting keeps the unsigned
  // budget from wrapping; a map entry counts once.
  if (n > elements_left_) {
    return Fail(fmt::format("value holds more than {} elements", in_.Options().max_elements));
  }
  elements_left_ -= n;
  return {};
}

// Reads a value without a leading delta. The type pair must have passed Compatible already, which
// is why the collection cases use wire without a null test, and v must be what DerefAlloc
// returned.
base::Error Decoder::DecodeElem(TypeId id, const LocalType& lt, void* v, int depth) {
  const reflect::TypeInfo& t = lt.Base();
  ByteReader& m = in_.Message();
  switch (lt.category()) {
    case Category::kBool: {
      uint64_t u = 0;
      if (auto err = m.ReadUint(u)) return err;
      t.SetBool(v, u != 0);
      return {};
    }
    case Category::kInt: {
      int64_t i = 0;
      if (auto err = m.ReadInt(i)) return err;
      // Checked before the store, so a number that does not fit leaves the old value in place.
      if (!IntFits(t.kind(), i)) return OutOfRange(t);
      t.SetInt(v, i);
      return {};
    }
    case Category::kUint: {
      uint64_t u = 0;
      if (auto err = m.ReadUint(u)) return err;
      if (!UintFits(t.kind(), u)) return OutOfRange(t);
      t.SetUint(v, u);
      return {};
    }
    case Category::kFloat: {
      double f = 0;
      if (auto err = m.ReadFloat(f)) return err;
      // Only finite doubles are refused: 1e300 fails, while infinities pass and NaN compares
      // false.
      if (t.kind() == Kind::kFloat32 && std::fabs(f) > FLT_MAX && !std::isinf(f)) {
        return OutOfRange(t);
      }
      t.SetFloat(v, f);
      return {};
    }
    case Category::kString: {
      std::string_view s;
      if (auto err = m.ReadBytes(s, "string")) return err;
      t.Str(v).assign(s);
      return {};
    }
    case Category::kBytes: {
      std::string_view b;
      if (auto err = m.ReadBytes(b, "byte slice")) return err;
      if (t.kind() == Kind::kBytes) {
        t.BytesOf(v).Assign(b);
      } else {
        t.Resize(v, b.size());
        // An empty slice has no element 0 to point at, so the copy is left out.
        if (!b.empty()) std::memcpy(t.Index(v, 0), b.data(), b.size());
      }
      return {};
    }
    case Category::kSlice:
    case Category::kArray: {
      if (depth > in_.Options().max_depth) return Fail("invalid nesting depth");
      const WireType* wire = in_.Wire(id);
      uint64_t n = 0;
      if (auto err = ReadCount(n)) return err;
      if (lt.category() == Category::kArray) {
        // Compatible compared the described length; this is the count sent with the value, which
        // the loop below uses to index the array.
        if (n != t.ArrayLen()) return Fail("length mismatch in decodeArray");
      } else if (n != 0 || !t.IsNil(v)) {
        // As in Go, no elements leave a nil slice nil.
        t.Resize(v, static_cast<size_t>(n));
      }
      const LocalType& elt = lt.Elem();
      for (size_t i = 0; i < n; ++i) {
        if (auto err = DecodeElem(wire->elem, elt, elt.DerefAlloc(t.Index(v, i)), depth + 1)) {
          return err;
        }
      }
      return {};
    }
    case Category::kMap: {
      if (depth > in_.Options().max_depth) return Fail("invalid nesting depth");
      const WireType* wire = in_.Wire(id);
      uint64_t n = 0;
      if (auto err = ReadCount(n)) return err;
      // Unlike a slice, a nil map becomes an empty one even when no entries follow. Entries
      // already in the map are not cleared.
      if (t.IsNil(v)) t.MakeEmpty(v);
      const LocalType& klt = lt.Key();
      const LocalType& vlt = lt.Elem();
      for (uint64_t i = 0; i < n; ++i) {
        // A fresh key for each entry, since fields absent from the stream would otherwise keep
        // what the previous key had. It must be complete before MapInsert can place it.
        std::shared_ptr<void> key = klt.Type().New();
        if (auto err = DecodeElem(wire->key, klt, klt.DerefAlloc(key.get()), depth + 1)) {
          return err;
        }
        void* slot = t.MapInsert(v, key.get());
        if (auto err = DecodeElem(wire->elem, vlt, vlt.DerefAlloc(slot), depth + 1)) return err;
      }
      return {};
    }
    case Category::kStruct: {
      const StructPlan* plan = nullptr;
      if (auto err = PlanFor(id, lt, plan)) return err;
      // The depth is passed on as it is, because the caller has already added one for this value.
      return DecodeStruct(*plan, v, depth);
    }
    case Category::kInterface:
      return DecodeInterface(t.DynamicOf(v), depth);
    case Category::kTime:
    case Category::kGobEncoder:
    case Category::kBinary:
      return DecodeExternal(lt, v);
    default:
      return Fail("decode can't handle type " + lt.Type().String());
  }
}

base::Error Decoder::DecodeExternal(const LocalType& lt, void* v) {
  const reflect::TypeInfo& t = lt.Base();
  std::string_view data;
  // The value is a length-prefixed run of bytes; the local category, not the wire, picks the
  // parser.
  if (auto err = in_.Message().ReadBytes(data, "encoded value")) return err;
  switch (lt.category()) {
    case Category::kTime:
      return ParseTimeBinary(data, t.TimeOf(v));
    case Category::kGobEncoder:
      return t.methods().gob_decode(v, data);
    default:
      return t.methods().unmarshal_binary(v, data);
  }
}

const Decoder::Named* Decoder::NamedType(std::string_view name) {
  // The map compares with std::less<>, so a name seen before is found without building a string.
  auto it = named_.find(name);
  if (it != named_.end()) return &it->second;
  const reflect::TypeInfo* type = TypeNamed(name);
  // Unknown names are not remembered: a peer could send endless new ones.
  if (type == nullptr) return nullptr;
  // Nodes of a std::map stay put, so the pointer remains good as more names are added.
  return &named_.emplace(std::string(name), Named{type, &LocalType::Of(*type)}).first->second;
}

base::Error Decoder::DecodeInterface(reflect::Dynamic& d, int depth) {
  if (depth > in_.Options().max_depth) return Fail("invalid nesting depth");
  ByteReader& m = in_.Message();
  std::string_view name;
  if (auto err = m.ReadBytes(name, "type name")) return err;
  // An empty name stands for a nil interface, and nothing follows it.
  if (name.empty()) {
    d.reset();
    return {};
  }
  // The message quotes 20 bytes at most, so a long name does not make a long error.
  if (name.size() > kMaxTypeNameLength) {
    return Fail(
        fmt::format("name too long ({} bytes): {}...", name.size(), Quote(name.substr(0, 20))));
  }
  const Named* named = NamedType(name);
  if (named == nullptr) return Fail("name not registered for interface: " + Quote(name));
  TypeId id = 0;
  if (auto err = in_.NextTypeId(true, id)) return err;
  // The value's byte count, there for receivers that skip it.
  uint64_t count = 0;
  if (auto err = in_.Message().ReadUint(count)) return err;
  std::shared_ptr<void> value = named->type->New();
  // The value carries its own type and, if not a record, its own zero delta, so it is read like a
  // top-level one. d is replaced only after this succeeds.
  if (auto err = DecodeTop(id, *named->local, value.get(), depth + 1)) return err;
  d = reflect::Dynamic(*named->type, std::move(value));
  return {};
}

}  // namespace norq::encoding::gob
