/*
 * Turns a reflected value into gob messages in the caller's buffer, using byte regions that are
 * opened before their length is known and closed once it is. Encode opens one region, passes the
 * type definitions the stream lacks through it, then walks the value recursively, switching on
 * each type's category. An interface value can introduce a type midway, so the walk itself may end
 * the current region and begin another. Long texts stay outside the buffer as noted views until
 * the last region is closed, so region offsets and the offsets of those views must be kept in
 * step.
 */
#include "encoding/gob/encoder.h"

#include <fmt/format.h>

#include <cstring>
#include <iterator>

#include "encoding/gob/errors.h"
#include "encoding/gob/primitives.h"
#include "encoding/gob/registry.h"
#include "encoding/gob/time_binary.h"

namespace norq::encoding::gob {

namespace {

// Room reserved for a byte count: the longest unsigned integer.
constexpr size_t kMaxCountBytes = 9;
// Strings and byte slices from this long are copied in when the value is
// done rather than where they stand.
constexpr size_t kLongText = 16 * 1024;
constexpr std::string_view kTimeTypeName = "Time";

// Go leaves a field out when it holds its type's zero; records and arrays
// always travel, and a map travels once it exists, even when empty.
bool Omitted(const LocalType& lt, const void* field) {
  // A nil pointer anywhere along the chain counts as zero, so EncodeStruct can dereference
  // whatever field gets past this check.
  const void* v = lt.Deref(field);
  if (v == nullptr) return true;
  const reflect::TypeInfo& t = lt.Base();
  switch (lt.category()) {
    case Category::kBool:
      return !t.GetBool(v);
    case Category::kInt:
      return t.GetInt(v) == 0;
    case Category::kUint:
      return t.GetUint(v) == 0;
    case Category::kFloat:
      // Comparison by value, so -0.0 is left out like 0.0, while a NaN equals nothing and is sent.
      return t.GetFloat(v) == 0;
    case Category::kString:
      return t.Str(v).empty();
    case Category::kBytes:
    case Category::kSlice:
      return t.Len(v) == 0;
    case Category::kMap:
      return t.IsNil(v);
    case Category::kInterface:
      return t.IsNil(v);
    case Category::kTime:
    case Category::kGobEncoder:
    case Category::kBinary:
      return t.IsZero(v);
    default:
      return false;
  }
}

// The result points into the value and is not a copy. Index is not called for an empty slice,
// which has no element 0.
std::string_view BytesView(const LocalType& lt, const void* v) {
  const reflect::TypeInfo& t = lt.Base();
  if (t.kind() == reflect::Kind::kBytes) return t.BytesOf(v).view();
  size_t n = t.Len(v);
  if (n == 0) return {};
  return {static_cast<const char*>(t.Index(v, 0)), n};
}

}  // namespace

TypeId Encoder::IdOf(const LocalType& lt) {
  if (TypeId basic = lt.BasicId()) return basic;
  // Keyed by the base type, so a pointer type and the type it points to share one id. Ids outlive
  // a failed Encode: only the sent mark is undone, and a later definition goes out under the same
  // number.
  auto [it, added] = ids_.try_emplace(&lt.Base(), next_id_);
  if (added) ++next_id_;
  return it->second;
}

base::Error Encoder::WireTypeOf(const LocalType& lt, WireType& wire) {
  const reflect::TypeInfo& t = lt.Base();
  // The type takes its own id before those of its parts, so an outer record gets a lower number
  // than a record first met inside it. The parts are numbered here although their definitions
  // follow later.
  wire.id = IdOf(lt);
  wire.name = t.Name();
  switch (lt.category()) {
    case Category::kStruct:
      wire.form = WireType::Form::kStruct;
      // A record with no fields at all passes; only one whose fields are all unexported is
      // refused.
      if (lt.Fields().empty() && !t.Fields().empty()) {
        return Fail(fmt::format("type {} has no exported fields", t.String()));
      }
      for (const LocalField& f : lt.Fields()) {
        const LocalType& flt = f.Local();
        // An unsupported field fails the whole record even when this value holds zero there, since
        // the definition lists every field.
        if (flt.category() == Category::kUnsupported) {
          return Fail(fmt::format("can't encode field {} of type {}", f.name, f.type->String()));
        }
        wire.fields.push_back({f.name, IdOf(flt)});
      }
      return {};
    case Category::kSlice:
      wire.form = WireType::Form::kSlice;
      wire.elem = IdOf(lt.Elem());
      return {};
    case Category::kArray:
      wire.form = WireType::Form::kArray;
      wire.elem = IdOf(lt.Elem());
      wire.len = static_cast<int64_t>(t.ArrayLen());
      return {};
    case Category::kMap:
      wire.form = WireType::Form::kMap;
      wire.key = IdOf(lt.Key());
      wire.elem = IdOf(lt.Elem());
      return {};
    case Category::kTime:
      wire.form = WireType::Form::kGobEncoder;
      wire.name = kTimeTypeName;
      return {};
    case Category::kGobEncoder:
      wire.form = WireType::Form::kGobEncoder;
      return {};
    case Category::kBinary:
      wire.form = WireType::Form::kBinaryMarshaler;
      return {};
    default:
      return Fail(fmt::format("can't encode type {}", lt.Type().String()));
  }
}

// Sends the definition of lt's type and then of the types it is made of,
// each once per stream, each in a message of its own.
base::Error Encoder::SendType(const LocalType& lt) {
  if (lt.category() == Category::kUnsupported) {
    return Fail(fmt::format("can't encode type {}", lt.Type().String()));
  }
  // The mark in sent_ is set before the descent below, so a type that contains itself through a
  // pointer or slice ends the recursion here.
  if (!lt.NeedsDefinition() || sent_.contains(&lt.Base())) return {};
  WireType wire;
  if (auto err = WireTypeOf(lt, wire)) return err;
  // A negative id announces a definition, a positive one a value. Id 65 goes out as -65, which the
  // signed encoding turns into 129, the bytes ff 81.
  AppendInt(*out_, -wire.id);
  AppendWireType(*out_, wire);
  // Whatever the region already held leaves together with the definition. For a type found inside
  // an interface that includes the start of the record, and the rest of the value continues in the
  // region opened next.
  CloseRegion();
  OpenRegion();
  sent_.insert(&lt.Base());
  newly_sent_.push_back(&lt.Base());
  switch (lt.category()) {
    case Category::kStruct:
      for (const LocalField& f : lt.Fields()) {
        if (auto err = SendType(f.Local())) return err;
      }
      return {};
    case Category::kSlice:
    case Category::kArray:
      return SendType(lt.Elem());
    case Category::kMap:
      if (auto err = SendType(lt.Key())) return err;
      return SendType(lt.Elem());
    default:
      return {};
  }
}

base::Error Encoder::SendTypeDescriptor(const LocalType& lt) {
  if (auto err = SendType(lt)) return err;
  IdOf(lt);
  return {};
}

// Looks up the type as held, pointer included, because "*x.Inner" and "x.Inner" are separate
// registrations. A named result stays valid while the map grows, but one without a name lives in
// missing_, which the next unregistered type overwrites.
const Encoder::Concrete& Encoder::ConcreteOf(const reflect::TypeInfo& type) {
  auto it = concrete_.find(&type);
  if (it != concrete_.end()) return it->second;
  Concrete c{&LocalType::Of(type), NameOf(type)};
  // An unregistered type is not remembered, so that a later registration
  // counts.
  if (c.name.empty()) {
    missing_ = std::move(c);
    return missing_;
  }
  return concrete_.emplace(&type, std::move(c)).first->second;
}

void Encoder::OpenRegion() {
  regions_.push_back(out_->size());
  out_->append(kMaxCountBytes, '\0');
}

// Ends the innermost region: its bytes become a count and the bytes, in
// place, in whatever encloses it.
void Encoder::CloseRegion() {
  size_t start = regions_.back();
  regions_.pop_back();
  std::string& out = *out_;
  // Counts only what is physically in the buffer; the loop below adds the long texts, which the
  // reader will see as part of this region.
  uint64_t len = out.size() - start - kMaxCountBytes;
  // The long texts still to come inside the region are the last ones noted.
  auto inside = long_texts_.end();
  // Offsets are noted in ascending order, so walking back from the end stops at the first text
  // that lies before this region. The entries stay listed because enclosing regions must count
  // them too.
  while (inside != long_texts_.begin() && std::prev(inside)->at > start) {
    --inside;
    len += inside->bytes.size();
  }
  // The count's bytes, right-aligned in the room left for them.
  char* room = out.data() + start;
  size_t used;
  if (len < 0x80) {
    room[kMaxCountBytes - 1] = static_cast<char>(len);
    used = 1;
  } else {
    size_t n = 0;
    // Low byte last, with the negated number of bytes in front. A length of 300 (0x012C) puts 2C
    // at index 8, 01 at 7 and FE, that is -2, at 6, so used is 3 and gap is 6.
    for (uint64_t v = len; v != 0; v >>= 8) room[kMaxCountBytes - 1 - n++] = static_cast<char>(v);
    room[kMaxCountBytes - 1 - n] = static_cast<char>(-static_cast<int>(n));
    used = n + 1;
  }
  const size_t gap = kMaxCountBytes - used;
  // Closing the gap shifts everything after start, so the noted texts inside move down by the same
  // amount. Enclosing regions begin earlier and keep their offsets.
  out.erase(start, gap);
  for (; inside != long_texts_.end(); ++inside) inside->at -= gap;
}

// A long text is kept as a view until SpliceLongTexts runs, so its bytes must stay alive and
// unchanged until Encode finishes. Its length is written at once.
void Encoder::AppendText(std::string_view bytes) {
  if (bytes.size() < kLongText) {
    AppendBytes(*out_, bytes);
    return;
  }
  AppendUint(*out_, bytes.size());
  long_texts_.push_back({out_->size(), bytes});
}

// Copies the long texts in, moving the bytes after each once.
void Encoder::SpliceLongTexts() {
  if (long_texts_.empty()) return;
  std::string& out = *out_;
  size_t extra = 0;
  for (const LongText& t : long_texts_) extra += t.bytes.size();
  size_t src_end = out.size();
  out.resize(src_end + extra);
  char* data = out.data();
  size_t dst_end = out.size();
  // Works from the back so that no byte is overwritten before it has moved. With 5 bytes in the
  // buffer and texts of 3 and 2 bytes at offsets 2 and 4, the size becomes 10: byte 4 moves to 9,
  // the second text fills 7 to 8, bytes 2 to 3 move to 5, and the first text fills 2 to 4.
  for (auto t = long_texts_.rbegin(); t != long_texts_.rend(); ++t) {
    const size_t tail = src_end - t->at;
    dst_end -= tail;
    std::memmove(data + dst_end, data + t->at, tail);
    dst_end -= t->bytes.size();
    std::memcpy(data + dst_end, t->bytes.data(), t->bytes.size());
    src_end = t->at;
  }
  long_texts_.clear();
}

base::Error Encoder::Encode(const reflect::TypeInfo& type, const void* value, std::string& out) {
  // Go cannot hand an interface itself to its encoder, only what it holds.
  if (type.kind() == reflect::Kind::kInterface) {
    const reflect::Dynamic& d = type.DynamicOf(value);
    if (d.IsNil()) return Fail("cannot encode nil value");
    return Encode(*d.Type(), d.Value(), out);
  }
  const LocalType& lt = LocalType::Of(type);
  const void* v = lt.Deref(value);
  if (v == nullptr) return Fail("cannot encode nil pointer of type " + type.String());
  out_ = &out;
  // A failed call returns with regions still open, so the leftovers are dropped here.
  regions_.clear();
  newly_sent_.clear();
  long_texts_.clear();
  size_t rollback = out.size();
  OpenRegion();
  base::Error err = SendTypeDescriptor(lt);
  if (!err) {
    AppendInt(out, IdOf(lt));
    err = EncodeTop(lt, v);
  }
  if (err) {
    out.resize(rollback);
    long_texts_.clear();
    // The peer will not receive the discarded definitions, so these types must count as unsent or
    // later values would refer to unknown ids.
    for (const auto* t : newly_sent_) sent_.erase(t);
  } else {
    // The region has to be closed first: its count is worked out from the noted texts, and
    // splicing empties that list.
    CloseRegion();
    SpliceLongTexts();
  }
  out_ = nullptr;
  return err;
}

// A value that stands alone (at the top or inside an interface) is a
// record, or else a one-field record whose field delta is 0.
base::Error Encoder::EncodeTop(const LocalType& lt, const void* v) {
  if (lt.category() == Category::kStruct) return EncodeStruct(lt, v);
  out_->push_back('\0');
  return EncodeElem(lt, v);
}

base::Error Encoder::EncodeStruct(const LocalType& lt, const void* v) {
  const auto& fields = lt.Fields();
  if (fields.empty() && !lt.Base().Fields().empty()) {
    return Fail(fmt::format("type {} has no exported fields", lt.Base().String()));
  }
  // Starting at -1 keeps each delta at 1 or more, leaving 0 free to end the record. With only
  // fields 0 and 2 set, the deltas are 1 and 2, then 0.
  int64_t last = -1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const LocalField& f = fields[i];
    const void* fv = static_cast<const char*>(v) + f.offset;
    const LocalType& flt = f.Local();
    if (Omitted(flt, fv)) continue;
    AppendUint(*out_, static_cast<uint64_t>(static_cast<int64_t>(i) - last));
    last = static_cast<int64_t>(i);
    if (auto err = EncodeElem(flt, flt.Deref(fv))) return err;
  }
  out_->push_back('\0');
  return {};
}

// Encodes a value with its pointers already followed; every value is sent,
// zero or not.
base::Error Encoder::EncodeElem(const LocalType& lt, const void* v) {
  const reflect::TypeInfo& t = lt.Base();
  std::string& out = *out_;
  switch (lt.category()) {
    case Category::kBool:
      AppendUint(out, t.GetBool(v) ? 1 : 0);
      return {};
    case Category::kInt:
      AppendInt(out, t.GetInt(v));
      return {};
    case Category::kUint:
      AppendUint(out, t.GetUint(v));
      return {};
    case Category::kFloat:
      AppendFloat(out, t.GetFloat(v));
      return {};
    case Category::kString:
      AppendText(t.Str(v));
      return {};
    case Category::kBytes:
      AppendText(BytesView(lt, v));
      return {};
    case Category::kSlice:
    case Category::kArray: {
      size_t n = t.Len(v);
      AppendUint(out, n);
      const LocalType& elt = lt.Elem();
      for (size_t i = 0; i < n; ++i) {
        const void* ev = elt.Deref(t.Index(v, i));
        // The count is already written and the format has no mark for an absent element, so a nil
        // cannot be skipped as a nil field is.
        if (ev == nullptr) return Fail("encodeArray: nil element");
        if (auto err = EncodeElem(elt, ev)) return err;
      }
      return {};
    }
    case Category::kMap: {
      AppendUint(out, t.Len(v));
      const LocalType& klt = lt.Key();
      const LocalType& vlt = lt.Elem();
      base::Error err;
      t.MapRange(v, [&](const void* key, const void* val) {
        // The callback has no way to stop the iteration, so after the first error the remaining
        // entries pass through untouched.
        if (err) return;
        const void* kv = klt.Deref(key);
        const void* vv = vlt.Deref(val);
        if (kv == nullptr || vv == nullptr) {
          err = Fail("encodeMap: nil element");
          return;
        }
        err = EncodeElem(klt, kv);
        if (!err) err = EncodeElem(vlt, vv);
      });
      return err;
    }
    case Category::kStruct:
      return EncodeStruct(lt, v);
    case Category::kInterface:
      return EncodeInterface(t.DynamicOf(v));
    case Category::kTime:
    case Category::kGobEncoder:
    case Category::kBinary:
      return EncodeExternal(lt, v);
    default:
      return Fail(fmt::format("can't encode type {}", lt.Type().String()));
  }
}

base::Error Encoder::EncodeExternal(const LocalType& lt, const void* v) {
  const reflect::TypeInfo& t = lt.Base();
  std::string data;
  base::Error err;
  switch (lt.category()) {
    case Category::kTime:
      err = AppendTimeBinary(data, t.TimeOf(v));
      break;
    case Category::kGobEncoder:
      err = t.methods().gob_encode(v, &data);
      break;
    default:
      err = t.methods().marshal_binary(v, &data);
      break;
  }
  if (err) return err;
  // Copied in at once whatever its length: data ends with this method, and a view noted by
  // AppendText would outlive it.
  AppendBytes(*out_, data);
  return {};
}

base::Error Encoder::EncodeInterface(const reflect::Dynamic& d) {
  // An empty name stands for nil. Record fields that are nil are left out earlier, so this serves
  // elements of slices, arrays and maps.
  if (d.IsNil()) {
    out_->push_back('\0');
    return {};
  }
  const reflect::TypeInfo& type = *d.Type();
  const Concrete& concrete = ConcreteOf(type);
  const LocalType& lt = *concrete.local;
  const void* v = lt.Deref(d.Value());
  // Checked before the name, so a nil pointer of an unregistered type is reported as nil.
  if (v == nullptr) {
    return Fail("cannot encode nil pointer of type " + type.String() + " inside interface");
  }
  if (concrete.name.empty()) {
    return Fail("type not registered for interface: " + lt.Base().String());
  }
  AppendBytes(*out_, concrete.name);
  if (auto err = SendTypeDescriptor(lt)) return err;
  AppendInt(*out_, IdOf(lt));
  // Opened only after the definitions, which may have ended the region the name was written in.
  // The count covers the value alone: a record with 1 and "hi" gives 07, then 01 02 01 02 68 69
  // 00.
  OpenRegion();
  if (auto err = EncodeTop(lt, v)) return err;
  CloseRegion();
  return {};
}

}  // namespace norq::encoding::gob
