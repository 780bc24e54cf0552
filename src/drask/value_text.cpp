/*
 * Prints a described value by recursion on its kind, adding to one string that ValueText owns.
 * Append and AppendElems call each other for nested values, so a list inside a map or record
 * follows the same rules as a value at the top. A kind without a case of its own is printed as
 * JSON.
 */
#include "drask/value_text.h"

#include "base/gofmt.h"
#include "encoding/json/encode.h"

namespace norq::drask {
namespace {

void Append(std::string* out, const reflect::TypeInfo& t, const void* v);

void AppendElems(std::string* out, const reflect::TypeInfo& t, const void* v) {
  out->push_back('[');
  const size_t n = t.Len(v);
  for (size_t i = 0; i < n; ++i) {
    if (i) out->push_back(' ');
    Append(out, t.Elem(), t.Index(v, i));
  }
  out->push_back(']');
}

void Append(std::string* out, const reflect::TypeInfo& t, const void* v) {
  // A type's own string method wins over its kind at each level of nesting, since elements and
  // fields come back through here.
  if (t.methods().string) {
    *out += t.methods().string(v);
    return;
  }
  using reflect::Kind;
  switch (t.kind()) {
    case Kind::kBool:
      *out += t.GetBool(v) ? "true" : "false";
      return;
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
      *out += std::to_string(t.GetInt(v));
      return;
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUintptr:
      *out += std::to_string(t.GetUint(v));
      return;
    case Kind::kFloat32:
    case Kind::kFloat64:
      *out += base::Sprintf("%v", t.GetFloat(v));
      return;
    case Kind::kString:
      *out += t.Str(v);
      return;
    case Kind::kSlice:
    case Kind::kArray:
      AppendElems(out, t, v);
      return;
    case Kind::kBytes: {
      out->push_back('[');
      // Bytes print as numbers: "ab" gives [97 98]. The inner cast to uint8_t keeps a byte such as
      // 0xFF at 255 where char is signed.
      const std::string& b = t.BytesOf(v).str();
      for (size_t i = 0; i < b.size(); ++i) {
        if (i) out->push_back(' ');
        *out += std::to_string(static_cast<unsigned>(static_cast<uint8_t>(b[i])));
      }
      out->push_back(']');
      return;
    }
    case Kind::kMap: {
      *out += "map[";
      bool first = true;
      t.MapRange(v, [&](const void* k, const void* val) {
        if (!first) out->push_back(' ');
        first = false;
        Append(out, t.Key(), k);
        out->push_back(':');
        Append(out, t.Elem(), val);
      });
      out->push_back(']');
      return;
    }
    case Kind::kStruct: {
      out->push_back('{');
      bool first = true;
      for (const reflect::Field& f : t.Fields()) {
        if (!first) out->push_back(' ');
        first = false;
        Append(out, f.Type(), f.Address(v));
      }
      out->push_back('}');
      return;
    }
    case Kind::kPointer:
      if (const void* p = t.Pointee(v)) {
        // A record behind a pointer prints as &{...}, while other targets print bare.
        if (t.Elem().kind() == Kind::kStruct) out->push_back('&');
        Append(out, t.Elem(), p);
      } else {
        *out += "<nil>";
      }
      return;
    default: {
      // The JSON goes to its own buffer, so a failed encoding adds nothing to the text instead of
      // a partial value.
      std::string json;
      if (!encoding::json::AppendValue(&json, t, v)) *out += json;
      return;
    }
  }
}

}  // namespace

std::string ValueText(const reflect::TypeInfo& t, const void* v) {
  std::string out;
  Append(&out, t, v);
  return out;
}

}  // namespace norq::drask
