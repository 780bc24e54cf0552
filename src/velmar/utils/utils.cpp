/*
 * Gathers the helpers behind log positions, name and truth tests, grouping keys and value
 * comparison. CallerScope keeps a position per thread that FileWithLineNum reads. ToStringKey and
 * AssertEqual both consult DatabaseValue, so a type with its own database form can be keyed and
 * matched by that form. The comparison itself is DeepEqual, a recursion guided by the type's
 * description.
 */
#include "velmar/utils/utils.h"

#include <cstring>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "reflect/go_format.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar::utils {
namespace {

// Null means that no scope is open on this thread; otherwise the outermost scope owns the string.
thread_local std::string* caller_position = nullptr;

using reflect::Kind;

// A non-owning Dynamic over a value that outlives it.
reflect::Dynamic View(const reflect::TypeInfo& t, const void* p) {
  // The aliasing constructor with an empty owner gives a pointer that frees nothing. The const is
  // cast away only to fit the type, so the view must be used for reading.
  return reflect::Dynamic(t, std::shared_ptr<void>(std::shared_ptr<void>(), const_cast<void*>(p)));
}

// Unicode letters and numbers, exact up to Latin-1; past it every code
// point counts as one, which holds for the scripts names are written in.
bool IsLetterOrNumber(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (c <= 0xFF) {
    // Picks out the ordinal signs, superscript digits, micro sign and fractions, then the accented
    // letters from 0xC0 on, leaving out the multiplication sign 0xD7 and the division sign 0xF7
    // that sit among them.
    return c == 0xAA || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB9 || c == 0xBA ||
           (c >= 0xBC && c <= 0xBE) || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
  }
  return true;
}

bool IsBuiltinInt(const reflect::TypeInfo& t) {
  return t.PlainScalar() && t.Name().size() > 0 && t.PkgName().empty() &&
         (reflect::IsSignedInt(t.kind()) || reflect::IsUnsignedInt(t.kind()));
}

}  // namespace

// outermost_ is settled before the body runs, while the pointer still shows whether an enclosing
// scope exists. A nested scope finds it set and changes nothing.
CallerScope::CallerScope(Caller loc) : outermost_(caller_position == nullptr) {
  if (outermost_) {
    caller_position =
        new std::string(std::string(loc.file_name()) + ":" + std::to_string(loc.line()));
  }
}

CallerScope::~CallerScope() {
  // Only the owner clears the position, so the end of an inner scope leaves the outer one's text
  // in place.
  if (outermost_) {
    delete caller_position;
    caller_position = nullptr;
  }
}

std::string FileWithLineNum() { return caller_position ? *caller_position : std::string(); }

bool IsValidDBNameChar(char32_t c) {
  // These five marks count as part of a name, so u.id stays in one piece, whereas a space or a
  // parenthesis gives true.
  if (c == '.' || c == '*' || c == '_' || c == '$' || c == '@') return false;
  return !IsLetterOrNumber(c);
}

bool CheckTruth(const reflect::Dynamic& v) {
  if (auto* b = v.As<bool>()) return *b;
  if (auto* s = v.As<std::string>()) {
    // Text is false only when it spells "false" in any ASCII case; "", "0" and "no" are all true.
    return !base::EqualFoldASCII(*s, "false");
  }
  // Must come before the next line, which dereferences Type(), null for an untyped nil.
  if (v.IsNil()) return false;
  return !v.Type()->IsZero(v.Value());
}

std::string ToString(const reflect::Dynamic& v) {
  if (auto* s = v.As<std::string>()) return *s;
  const reflect::TypeInfo* t = v.Type();
  if (t == nullptr || !IsBuiltinInt(*t) || t->kind() == Kind::kUintptr) return "";
  if (reflect::IsSignedInt(t->kind())) return std::to_string(t->GetInt(v.Value()));
  return std::to_string(t->GetUint(v.Value()));
}

std::string ToStringKey(const std::vector<reflect::Dynamic>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); i++) {
    if (i > 0) out.push_back('_');
    reflect::Dynamic v = values[i];
    reflect::Dynamic dv;
    base::Error err;
    // When a nil pointer's type has a database form, dv comes back untyped, and the value ends in
    // the nil branch just below.
    if (DatabaseValue(v, &dv, &err)) v = dv;
    const reflect::TypeInfo* t = v.Type();
    if (t == nullptr) {
      // A NUL byte starts the nil marker, which no identity text holds.
      out.append(std::string_view("\0<nil>", 6));
      continue;
    }
    if (auto* s = v.As<std::string>()) {
      out += *s;
    } else if (t->kind() == Kind::kBytes) {
      const auto& b = t->BytesOf(v.Value());
      out.append(b.view());
    } else if (t->kind() == Kind::kPointer) {
      const void* p = t->Pointee(v.Value());
      if (p == nullptr) {
        // The explicit length 6 counts the NUL and the five characters after it; without it the
        // view would end at the NUL and add nothing.
        out.append(std::string_view("\0<nil>", 6));
      } else {
        // Formats the pointee, so a pointer to 2 adds "2" and not an address. The unowned view is
        // enough because values keeps the pointee reachable during the call.
        out += base::Sprintf("%v", View(t->Elem(), p));
      }
    } else {
      out += base::Sprintf("%v", v);
    }
  }
  return out;
}

// Both addresses must hold values of type t, as nothing here can check that. Kinds that no branch
// handles compare as unequal, even for the same value.
bool DeepEqual(const reflect::TypeInfo& t, const void* a, const void* b) {
  switch (t.kind()) {
    case Kind::kBool:
      return t.GetBool(a) == t.GetBool(b);
    case Kind::kFloat32:
    case Kind::kFloat64:
      // Plain floating-point comparison: NaN differs from itself, and so does a struct or slice
      // that holds one.
      return t.GetFloat(a) == t.GetFloat(b);
    case Kind::kString:
      return t.Str(a) == t.Str(b);
    case Kind::kTime: {
      const auto &x = t.TimeOf(a), &y = t.TimeOf(b);
      // The offset counts too, so 12:00 at +00:00 and 13:00 at +01:00 are the same instant but not
      // equal.
      return x.Unix() == y.Unix() && x.Nanosecond() == y.Nanosecond() && x.Offset() == y.Offset();
    }
    case Kind::kBytes: {
      const auto &x = t.BytesOf(a), &y = t.BytesOf(b);
      return x.IsNil() == y.IsNil() && x.size() == y.size() && x.view() == y.view();
    }
    case Kind::kSlice:
    case Kind::kArray: {
      // A nil slice and an empty one differ, as they do for bytes and maps. Arrays skip this test.
      if (t.kind() == Kind::kSlice && t.IsNil(a) != t.IsNil(b)) return false;
      size_t n = t.Len(a);
      if (n != t.Len(b)) return false;
      for (size_t i = 0; i < n; i++) {
        if (!DeepEqual(t.Elem(), t.Index(a, i), t.Index(b, i))) return false;
      }
      return true;
    }
    case Kind::kMap: {
      // Equal lengths keep xb[i] in range below. Pairs are matched by position, so two maps
      // compare equal only if MapRange yields their keys in the same order.
      if (t.IsNil(a) != t.IsNil(b) || t.Len(a) != t.Len(b)) return false;
      std::vector<std::pair<const void*, const void*>> xa, xb;
      t.MapRange(a, [&](const void* k, const void* v) { xa.push_back({k, v}); });
      t.MapRange(b, [&](const void* k, const void* v) { xb.push_back({k, v}); });
      for (size_t i = 0; i < xa.size(); i++) {
        if (!DeepEqual(t.Key(), xa[i].first, xb[i].first) ||
            !DeepEqual(t.Elem(), xa[i].second, xb[i].second)) {
          return false;
        }
      }
      return true;
    }
    case Kind::kPointer: {
      const void *x = t.Pointee(a), *y = t.Pointee(b);
      // Also settles the case of two null pointers, so the next test finds exactly one null.
      if (x == y) return true;
      if (x == nullptr || y == nullptr) return false;
      return DeepEqual(t.Elem(), x, y);
    }
    case Kind::kStruct:
      for (const auto& f : t.Fields()) {
        if (!DeepEqual(f.Type(), f.Address(a), f.Address(b))) return false;
      }
      return true;
    case Kind::kInterface: {
      const auto &x = t.DynamicOf(a), &y = t.DynamicOf(b);
      // Must precede the recursion, which reads both values through the type of x.
      if (x.Type() != y.Type()) return false;
      if (x.IsNil()) return true;
      return DeepEqual(*x.Type(), x.Value(), y.Value());
    }
    default:
      if (reflect::IsSignedInt(t.kind())) return t.GetInt(a) == t.GetInt(b);
      if (reflect::IsUnsignedInt(t.kind())) return t.GetUint(a) == t.GetUint(b);
      return false;
  }
}

namespace {
bool DynEqual(const reflect::Dynamic& a, const reflect::Dynamic& b) {
  if (a.Type() != b.Type()) return false;
  if (a.IsNil()) return true;
  return DeepEqual(*a.Type(), a.Value(), b.Value());
}
}  // namespace

bool AssertEqual(const reflect::Dynamic& src, const reflect::Dynamic& dst) {
  if (DynEqual(src, dst)) return true;
  reflect::Dynamic a = src, b = dst, tmp;
  base::Error err;
  // A side without a database form keeps its original value, so a type that has one can match a
  // plain value of the type it produces.
  if (DatabaseValue(src, &tmp, &err)) a = tmp;
  if (DatabaseValue(dst, &tmp, &err)) b = tmp;
  return DynEqual(a, b);
}

}  // namespace norq::velmar::utils
