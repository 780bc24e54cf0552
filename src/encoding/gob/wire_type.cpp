#include "encoding/gob/wire_type.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace norq::encoding::gob {

namespace {

constexpr std::string_view kErrRange = "gob: bad data: field numbers out of bounds";

// Writes field deltas for a struct of the description records.
class StructWriter {
 public:
  explicit StructWriter(std::string& out) : out_(out) {}
  void Field(int num) {
    AppendUint(out_, static_cast<uint64_t>(num - last_));
    last_ = num;
  }
  void Int(int num, int64_t v) {
    if (v == 0) return;
    Field(num);
    AppendInt(out_, v);
  }
  void String(int num, const std::string& v) {
    if (v.empty()) return;
    Field(num);
    AppendBytes(out_, v);
  }
  void End() { out_.push_back('\0'); }

 private:
  std::string& out_;
  int last_ = -1;
};

void AppendCommon(std::string& out, const WireType& w) {
  StructWriter s(out);
  s.String(0, w.name);
  s.Int(1, w.id);
  s.End();
}

// Calls on_field(field number) for every field of one struct value; the
// callback reads the field's value. A struct may end with the input, as Go
// accepts.
template <class OnField>
base::Error ReadStruct(ByteReader& in, OnField on_field) {
  int64_t field = -1;
  while (!in.Empty()) {
    uint64_t delta = 0;
    if (auto err = in.ReadUint(delta)) return err;
    if (delta == 0) return {};
    if (delta > 16) return base::New(std::string(kErrRange));
    field += static_cast<int64_t>(delta);
    if (auto err = on_field(field)) return err;
  }
  return {};
}

base::Error ReadId(ByteReader& in, TypeId& id) {
  int64_t v = 0;
  if (auto err = in.ReadInt(v)) return err;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    return base::New("gob: bad data: type id out of range");
  }
  id = v;
  return {};
}

base::Error ReadString(ByteReader& in, std::string& s) {
  std::string_view v;
  if (auto err = in.ReadBytes(v, "string")) return err;
  s.assign(v);
  return {};
}

base::Error ReadCommon(ByteReader& in, WireType& w) {
  return ReadStruct(in, [&](int64_t f) -> base::Error {
    switch (f) {
      case 0:
        return ReadString(in, w.name);
      case 1:
        return ReadId(in, w.id);
      default:
        return base::New(std::string(kErrRange));
    }
  });
}

base::Error ReadFieldType(ByteReader& in, FieldType& ft) {
  return ReadStruct(in, [&](int64_t f) -> base::Error {
    switch (f) {
      case 0:
        return ReadString(in, ft.name);
      case 1:
        return ReadId(in, ft.id);
      default:
        return base::New(std::string(kErrRange));
    }
  });
}

base::Error ReadFields(ByteReader& in, std::vector<FieldType>& fields, size_t max_fields) {
  size_t n = 0;
  if (auto err = in.ReadLength(n, "field list")) return err;
  if (n > max_fields) {
    return base::New(fmt::format("gob: type description with too many fields: {}", n));
  }
  fields.resize(n);
  for (auto& ft : fields) {
    if (auto err = ReadFieldType(in, ft)) return err;
  }
  return {};
}

base::Error ReadForm(ByteReader& in, WireType& w, size_t max_fields) {
  return ReadStruct(in, [&](int64_t f) -> base::Error {
    if (f == 0) return ReadCommon(in, w);
    switch (w.form) {
      case WireType::Form::kArray:
        if (f == 1) return ReadId(in, w.elem);
        if (f == 2) return in.ReadInt(w.len);
        break;
      case WireType::Form::kSlice:
        if (f == 1) return ReadId(in, w.elem);
        break;
      case WireType::Form::kStruct:
        if (f == 1) return ReadFields(in, w.fields, max_fields);
        break;
      case WireType::Form::kMap:
        if (f == 1) return ReadId(in, w.key);
        if (f == 2) return ReadId(in, w.elem);
        break;
      default:
        break;
    }
    return base::New(std::string(kErrRange));
  });
}

}  // namespace

void AppendWireType(std::string& out, const WireType& w) {
  StructWriter outer(out);
  outer.Field(static_cast<int>(w.form));
  StructWriter s(out);
  s.Field(0);
  AppendCommon(out, w);
  switch (w.form) {
    case WireType::Form::kArray:
      s.Int(1, w.elem);
      s.Int(2, w.len);
      break;
    case WireType::Form::kSlice:
      s.Int(1, w.elem);
      break;
    case WireType::Form::kStruct:
      if (!w.fields.empty()) {
        s.Field(1);
        AppendUint(out, w.fields.size());
        for (const auto& ft : w.fields) {
          StructWriter f(out);
          f.String(0, ft.name);
          f.Int(1, ft.id);
          f.End();
        }
      }
      break;
    case WireType::Form::kMap:
      s.Int(1, w.key);
      s.Int(2, w.elem);
      break;
    default:
      break;
  }
  s.End();
  outer.End();
}

base::Error ReadWireType(ByteReader& in, WireType& w, size_t max_fields) {
  bool seen = false;
  auto err = ReadStruct(in, [&](int64_t f) -> base::Error {
    if (f > static_cast<int64_t>(WireType::Form::kTextMarshaler)) {
      return base::New(std::string(kErrRange));
    }
    if (seen) return base::New("gob: bad data: type description holds more than one type");
    seen = true;
    w.form = static_cast<WireType::Form>(f);
    return ReadForm(in, w, max_fields);
  });
  if (err) return err;
  if (!seen) return base::New("gob: bad data: empty type description");
  return {};
}

}  // namespace norq::encoding::gob
