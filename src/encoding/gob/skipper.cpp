#include "encoding/gob/skipper.h"

#include <fmt/format.h>

#include "encoding/gob/errors.h"

namespace norq::encoding::gob {

namespace {

base::Error TooDeep() { return base::New("gob: invalid nesting depth"); }

base::Error Undefined(TypeId id) {
  return base::New(fmt::format("gob: bad data: undefined type id {}", id));
}

base::Error SkipStruct(StreamReader& in, const WireType& wire, int depth) {
  int64_t field = -1;
  const auto n = static_cast<int64_t>(wire.fields.size());
  while (!in.Message().Empty()) {
    uint64_t delta = 0;
    if (auto err = in.Message().ReadUint(delta)) return err;
    if (delta == 0) return {};
    if (delta > static_cast<uint64_t>(n - field - 1)) {
      return base::New("gob: bad data: field numbers out of bounds");
    }
    field += static_cast<int64_t>(delta);
    if (auto err = SkipValue(in, wire.fields[field].id, depth + 1)) return err;
  }
  return {};
}

// Reads an element count that must fit in the bytes left, each element
// taking at least one byte.
base::Error ReadCount(StreamReader& in, uint64_t& n) {
  if (auto err = in.Message().ReadUint(n)) return err;
  if (n > in.Message().Remaining()) {
    return base::New(fmt::format("gob: invalid element count {}: exceeds input size {}", n,
                                 in.Message().Remaining()));
  }
  return {};
}

base::Error SkipInterface(StreamReader& in) {
  ByteReader& m = in.Message();
  std::string_view name;
  if (auto err = m.ReadBytes(name, "interface type name")) return err;
  if (name.empty()) return {};
  TypeId id = 0;
  if (auto err = in.NextTypeId(true, id)) return err;
  // The next message may have become the current one.
  std::string_view value;
  return in.Message().ReadBytes(value, "interface value");
}

}  // namespace

base::Error SkipValue(StreamReader& in, TypeId id, int depth) {
  if (depth > in.Options().max_depth) return TooDeep();
  ByteReader& m = in.Message();
  uint64_t u = 0;
  std::string_view bytes;
  switch (id) {
    case kTBool:
    case kTInt:
    case kTUint:
    case kTFloat:
      return m.ReadUint(u);
    case kTComplex:
      if (auto err = m.ReadUint(u)) return err;
      return m.ReadUint(u);
    case kTBytes:
    case kTString:
      return m.ReadBytes(bytes, "string");
    case kTInterface:
      return SkipInterface(in);
    default:
      break;
  }
  const WireType* wire = in.Wire(id);
  if (wire == nullptr) return Undefined(id);
  switch (wire->form) {
    case WireType::Form::kStruct:
      return SkipStruct(in, *wire, depth);
    case WireType::Form::kArray:
    case WireType::Form::kSlice: {
      uint64_t n = 0;
      if (auto err = ReadCount(in, n)) return err;
      if (wire->form == WireType::Form::kArray && n != static_cast<uint64_t>(wire->len)) {
        return base::New("gob: length mismatch in ignoreArray");
      }
      for (uint64_t i = 0; i < n; ++i) {
        if (auto err = SkipValue(in, wire->elem, depth + 1)) return err;
      }
      return {};
    }
    case WireType::Form::kMap: {
      uint64_t n = 0;
      if (auto err = ReadCount(in, n)) return err;
      for (uint64_t i = 0; i < n; ++i) {
        if (auto err = SkipValue(in, wire->key, depth + 1)) return err;
        if (auto err = SkipValue(in, wire->elem, depth + 1)) return err;
      }
      return {};
    }
    default:
      return m.ReadBytes(bytes, "encoded value");
  }
}

base::Error SkipTop(StreamReader& in, TypeId id, int depth) {
  const WireType* wire = in.Wire(id);
  if (wire != nullptr && wire->form == WireType::Form::kStruct) {
    return SkipValue(in, id, depth);
  }
  uint64_t delta = 0;
  if (auto err = in.Message().ReadUint(delta)) return err;
  if (delta != 0) return base::New("gob: decode: corrupted data: non-zero delta for singleton");
  return SkipValue(in, id, depth);
}

}  // namespace norq::encoding::gob
