/*
 * Prints a described value by switching on its kind and handing scalars to the base formatter as
 * arguments. Elements, keys and fields go through PrintNested, which wraps each as a custom
 * argument so that the formatter calls back into FormatValue. The value held by an interface and
 * the composite behind a top-level pointer recurse directly with the same state instead. A type's
 * own string method is tried before the kind switch.
 */
#include "reflect/go_format.h"

#include <cstdio>
#include <vector>

namespace norq::reflect {

namespace {

// A nested value handed to the formatter, which calls back into
// FormatValue one level deeper.
struct Ref {
  const TypeInfo* type;
  const void* value;
};

std::string NestedTypeName(const void* obj) {
  return obj != nullptr ? static_cast<const Ref*>(obj)->type->String() : "interface {}";
}

void FormatRef(const void* obj, base::FmtState& st) {
  const auto* r = static_cast<const Ref*>(obj);
  FormatValue(*r->type, r->value, st);
}

// The argument holds only the address of r, which lives in this frame, so it must not be kept
// after Print returns.
void PrintNested(base::FmtState& st, const TypeInfo& t, const void* v) {
  Ref r{&t, v};
  base::FmtArg a;
  a.kind = base::FmtArg::Kind::kCustom;
  a.obj = &r;
  a.type_name = &NestedTypeName;
  a.format = &FormatRef;
  st.Print(a);
}

bool TakesString(char verb) {
  return verb == 'v' || verb == 's' || verb == 'q' || verb == 'x' || verb == 'X';
}

bool IsComposite(Kind k) {
  return k == Kind::kStruct || k == Kind::kSlice || k == Kind::kArray || k == Kind::kMap ||
         k == Kind::kBytes;
}

}  // namespace

void FormatValue(const TypeInfo& t, const void* v, base::FmtState& st) {
  // With the sharp flag, or a verb such as %d, the string method is skipped and the value prints
  // by its kind.
  if (t.methods().string && TakesString(st.Verb()) && !st.Sharp()) {
    // Tested first so that the string method is not run on a nil pointer.
    if (t.kind() == Kind::kPointer && t.IsNil(v)) {
      st.Pad("<nil>");
      return;
    }
    const std::string s = t.methods().string(v);
    st.Print(base::MakeFmtArg(s));
    return;
  }
  switch (t.kind()) {
    case Kind::kBool:
      st.Print(base::MakeFmtArg(t.GetBool(v)));
      return;
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
      st.Print(base::MakeFmtArg(t.GetInt(v)));
      return;
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUintptr:
      st.Print(base::MakeFmtArg(t.GetUint(v)));
      return;
    case Kind::kFloat32:
      // Narrowed back to float so that the digits are chosen at float width: 0.1f prints as 0.1,
      // not as 0.10000000149011612.
      st.Print(base::MakeFmtArg(float(t.GetFloat(v))));
      return;
    case Kind::kFloat64:
      st.Print(base::MakeFmtArg(t.GetFloat(v)));
      return;
    case Kind::kString:
      st.Print(base::MakeFmtArg(std::string_view(t.Str(v))));
      return;
    case Kind::kTime:
      st.Print(base::MakeFmtArg(t.TimeOf(v)));
      return;
    case Kind::kBytes: {
      std::string_view b = t.BytesOf(v).view();
      st.Print(base::MakeFmtArg(std::vector<uint8_t>(b.begin(), b.end())));
      return;
    }
    case Kind::kSlice:
    case Kind::kArray: {
      st.Write("[");
      const TypeInfo& et = t.Elem();
      size_t n = t.Len(v);
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) st.Write(" ");
        PrintNested(st, et, t.Index(v, i));
      }
      st.Write("]");
      return;
    }
    case Kind::kMap: {
      st.Write("map[");
      bool first = true;
      const TypeInfo& kt = t.Key();
      const TypeInfo& vt = t.Elem();
      t.MapRange(v, [&](const void* k, const void* val) {
        if (!first) st.Write(" ");
        first = false;
        PrintNested(st, kt, k);
        st.Write(":");
        PrintNested(st, vt, val);
      });
      st.Write("]");
      return;
    }
    case Kind::kStruct: {
      st.Write("{");
      bool first = true;
      for (const Field& f : t.Fields()) {
        if (!first) st.Write(" ");
        first = false;
        if (st.Plus()) {
          st.Write(f.name);
          st.Write(":");
        }
        PrintNested(st, f.Type(), f.Address(v));
      }
      st.Write("}");
      return;
    }
    case Kind::kPointer: {
      const void* p = t.Pointee(v);
      if (p == nullptr) {
        st.Pad("<nil>");
        return;
      }
      // A pointer to a composite is followed only at depth zero; deeper down, or for a scalar
      // target, the address prints in hex. A record whose pointer field leads back to itself
      // therefore does not recurse without end.
      if (st.Depth() == 0 && IsComposite(t.Elem().kind())) {
        st.Write("&");
        FormatValue(t.Elem(), p, st);
        return;
      }
      char buf[32];
      std::snprintf(buf, sizeof buf, "0x%llx",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
      st.Pad(buf);
      return;
    }
    case Kind::kInterface: {
      const Dynamic& d = t.DynamicOf(v);
      if (d.IsNil()) {
        st.Pad("<nil>");
        return;
      }
      // The state is passed on unchanged, so a top-level Dynamic holding a pointer to a record
      // still prints with the leading &.
      FormatValue(*d.Type(), d.Value(), st);
      return;
    }
    case Kind::kInvalid:
      break;
  }
  // Reached for kInvalid, through its break, and for a value outside the enumeration.
  st.Pad("<invalid>");
}

void GoFormat(const Bytes& v, base::FmtState& st) { FormatValue(TypeOf<Bytes>(), &v, st); }
std::string GoTypeName(const Bytes*) { return TypeOf<Bytes>().String(); }
void GoFormat(const Dynamic& v, base::FmtState& st) { FormatValue(TypeOf<Dynamic>(), &v, st); }
std::string GoTypeName(const Dynamic* v) {
  if (v == nullptr || v->IsNil()) return "<nil>";
  return v->Type()->String();
}

}  // namespace norq::reflect
