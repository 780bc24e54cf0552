// Go's fmt for the messages this service prints: Sprintf, Errorf, Sprint
// and Sprintln with Go's verbs, flags, widths, precisions and Go's texts
// for mistakes ("%!d(string=x)", "%!v(MISSING)", "%!(EXTRA int=3)").
//
// Every argument becomes a small type-erased FmtArg in the caller's
// translation unit; all formatting happens in gofmt.cpp. Built in are bool,
// the integer and floating types (for %T: int is Go's int, int64_t int64,
// char and char32_t Go's rune, int32; float is float32), text
// (std::string, std::string_view, const char*), Error (nil prints "<nil>"),
// Duration (%v is its String(), %d its nanoseconds), std::vector (Go's
// slice: "[a b]"; std::vector<uint8_t> is []byte), std::map and
// std::unordered_map ("map[k:v]", keys sorted), pointers and shared_ptr
// (nil prints "<nil>"), and any class with a `std::string String() const`
// member (Go's Stringer: used for %v %s %q %x %X).
//
// Customisation point for types defined above base: a type T becomes
// printable when argument-dependent lookup finds
//   void GoFormat(const T& value, FmtState& state);   // prints any verb
//   std::string GoTypeName(const T* value);           // Go's type name, for %T
// GoFormat reads the verb and flags from the state and writes with
// state.Write / state.Pad; nested values (struct fields, elements) go
// through state.Print, which applies the same verb one level deeper, as Go's
// printValue does. GoTypeName gets the value being printed, so a dynamic
// value can name its run-time type, or null when only the static type is
// asked for (the element type in "[]T"). GoTypeName alone names a Stringer
// or an enum for %T.
//
// Thread-safety: all functions are reentrant; arguments are only read.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/duration.h"
#include "base/error.h"

namespace norq::base {

class FmtState;
class Time;

// One argument of a formatting call. It refers to the caller's value, which
// must outlive the call (as every argument of Sprintf does).
struct FmtArg {
  enum class Kind : uint8_t {
    kNil,      // an untyped nil (nullptr, the nil Error)
    kBool,     // b
    kInt,      // i; bits is the Go size (8..64)
    kUint,     // u
    kFloat,    // f; bits 32 or 64
    kString,   // str
    kBytes,    // str holds the bytes of a []byte
    kError,    // obj is a non-nil const Error*
    kPointer,  // obj is the pointee (null: nil pointer); deref makes its FmtArg
    kCustom,   // obj is the value; format prints it (slices, maps, records)
  };
  Kind kind = Kind::kNil;
  uint8_t bits = 64;
  union {
    bool b;
    int64_t i;
    uint64_t u;
    double f;
  };
  std::string_view str;
  const void* obj = nullptr;
  // Go's type name ("int", "[]string", "*models.Key") of the value at obj;
  // null for untyped nil.
  std::string (*type_name)(const void* obj) = nullptr;
  // Go's String() method, when the type has one.
  std::string (*stringer)(const void* obj) = nullptr;
  void (*format)(const void* obj, FmtState& state) = nullptr;
  FmtArg (*deref)(const void* obj) = nullptr;

  FmtArg() : u(0) {}
};

// The state of one verb while it prints, handed to GoFormat hooks.
class FmtState {
 public:
  char32_t Verb() const { return verb_; }
  bool Plus() const { return plus_ || plus_v_; }     // '+' (with %v: Go's %+v, field names)
  bool Sharp() const { return sharp_ || sharp_v_; }  // '#' (with %v: Go's %#v)
  bool Minus() const { return minus_; }
  bool Space() const { return space_; }
  bool Zero() const { return zero_; }
  bool HasWidth() const { return has_width_; }
  int Width() const { return width_; }
  bool HasPrecision() const { return has_prec_; }
  int Precision() const { return prec_; }
  // 0 for the argument itself, 1 for its elements, and so on.
  int Depth() const { return depth_; }

  // Appends text as it is.
  void Write(std::string_view text) { out_->append(text); }
  // Appends text padded to the width with the flags' rules.
  void Pad(std::string_view text);
  // Prints a nested value with this verb and these flags, one level deeper.
  void Print(const FmtArg& arg);
  // Writes Go's "%!verb(type=value)" for a verb the value cannot print.
  void BadVerb(const FmtArg& arg);

 private:
  friend class FmtPrinter;
  explicit FmtState(std::string* out) : out_(out) {}

  std::string* out_;
  char32_t verb_ = 'v';
  bool plus_ = false, sharp_ = false, minus_ = false, space_ = false, zero_ = false;
  bool plus_v_ = false, sharp_v_ = false;
  bool erroring_ = false;  // printing the value inside a "%!verb(...)" text
  bool has_width_ = false, has_prec_ = false;
  int width_ = 0, prec_ = 0;
  int depth_ = 0;
};

// The untemplated workers behind the templates below.
std::string SprintfArgs(std::string_view format, const FmtArg* args, size_t n);
Error ErrorfArgs(std::string_view format, const FmtArg* args, size_t n);
std::string SprintArgs(const FmtArg* args, size_t n);
std::string SprintlnArgs(const FmtArg* args, size_t n);

std::string GoTypeName(const Duration*);
std::string GoTypeName(const Time*);

namespace fmt_detail {

template <class T>
concept HasGoFormat = requires(const T& v, FmtState& st) {
  GoFormat(v, st);
};
template <class T>
concept HasGoTypeName = requires(const T* p) {
  { GoTypeName(p) } -> std::convertible_to<std::string>;
};
template <class T>
concept HasString = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string>;
};
template <class T>
concept StringLike = std::is_convertible_v<const T&, std::string_view> && !HasGoFormat<T>;

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};
template <class T>
struct IsByteVector : std::false_type {};
template <class A>
struct IsByteVector<std::vector<uint8_t, A>> : std::true_type {};
template <class T>
struct IsOrderedMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsOrderedMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsMap : IsOrderedMap<T> {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class E>
struct IsSharedPtr<std::shared_ptr<E>> : std::true_type {};

template <class T>
std::string TypeName();

// C++'s int is Go's int and char is Go's rune, which is what call sites
// mean by them; the fixed-size types keep their sizes.
template <class T>
std::string IntName() {
  if constexpr (std::is_same_v<T, char> || std::is_same_v<T, char32_t>) {
    return "int32";
  } else if constexpr (sizeof(T) == 4) {
    return std::is_signed_v<T> ? "int" : "uint";
  } else {
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  }
}

template <class T>
std::string TypeName() {
  using U = std::remove_cv_t<T>;
  if constexpr (HasGoTypeName<U>) {
    return GoTypeName(static_cast<const U*>(nullptr));
  } else if constexpr (std::is_same_v<U, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<U>) {
    return IntName<U>();
  } else if constexpr (std::is_enum_v<U>) {
    return IntName<std::underlying_type_t<U>>();
  } else if constexpr (std::is_same_v<U, float>) {
    return "float32";
  } else if constexpr (std::is_floating_point_v<U>) {
    return "float64";
  } else if constexpr (std::is_same_v<U, Error>) {
    return "*errors.errorString";  // what Go names an errors.New value
  } else if constexpr (StringLike<U>) {
    return "string";
  } else if constexpr (IsVector<U>::value) {
    return "[]" + TypeName<typename U::value_type>();
  } else if constexpr (IsMap<U>::value) {
    return "map[" + TypeName<typename U::key_type>() + "]" + TypeName<typename U::mapped_type>();
  } else if constexpr (IsSharedPtr<U>::value) {
    return "*" + TypeName<typename U::element_type>();
  } else if constexpr (std::is_pointer_v<U>) {
    return "*" + TypeName<std::remove_pointer_t<U>>();
  } else {
    return "?";
  }
}

// The type name of the value at obj (a T, or null).
template <class T>
std::string TypeNameOf(const void* obj) {
  if constexpr (HasGoTypeName<T>) {
    return GoTypeName(static_cast<const T*>(obj));
  } else {
    return TypeName<T>();
  }
}

template <class T>
FmtArg Make(const T& v);

template <class V>
void FormatSlice(const void* obj, FmtState& st) {
  const V& list = *static_cast<const V*>(obj);
  st.Write("[");
  bool first = true;
  for (const auto& e : list) {
    if (!first) st.Write(" ");
    first = false;
    st.Print(Make(e));
  }
  st.Write("]");
}

template <class M>
void FormatMap(const void* obj, FmtState& st) {
  const M& map = *static_cast<const M*>(obj);
  // Go prints map entries in key order.
  std::vector<const typename M::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& e : map) entries.push_back(&e);
  if constexpr (!IsOrderedMap<M>::value) {
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
  }
  st.Write("map[");
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) st.Write(" ");
    st.Print(Make(entries[i]->first));
    st.Write(":");
    st.Print(Make(entries[i]->second));
  }
  st.Write("]");
}

template <class T>
void FormatCustom(const void* obj, FmtState& st) {
  GoFormat(*static_cast<const T*>(obj), st);
}

template <class T>
std::string CallString(const void* obj) {
  return static_cast<const T*>(obj)->String();
}

template <class T>
FmtArg Deref(const void* obj) {
  return Make(*static_cast<const T*>(obj));
}

template <class T>
FmtArg Make(const T& v) {
  using U = std::remove_cv_t<T>;
  FmtArg a;
  a.type_name = &TypeNameOf<U>;
  if constexpr (HasGoFormat<U>) {
    a.kind = FmtArg::Kind::kCustom;
    a.obj = &v;
    a.format = &FormatCustom<U>;
    if constexpr (HasString<U>) a.stringer = &CallString<U>;
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    a.type_name = nullptr;
  } else if constexpr (std::is_same_v<U, bool>) {
    a.kind = FmtArg::Kind::kBool;
    a.b = v;
  } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
    using I = std::conditional_t<std::is_enum_v<U>, std::underlying_type<U>, std::type_identity<U>>;
    using N = typename I::type;
    if constexpr (std::is_signed_v<N> || std::is_same_v<N, char> || std::is_same_v<N, char32_t>) {
      a.kind = FmtArg::Kind::kInt;
      a.i = static_cast<int64_t>(v);
    } else {
      a.kind = FmtArg::Kind::kUint;
      a.u = static_cast<uint64_t>(v);
    }
    a.bits = sizeof(N) * 8;
    if constexpr (std::is_same_v<N, char> || std::is_same_v<N, char32_t>) a.bits = 32;
    if constexpr (HasString<U>) a.stringer = &CallString<U>;
  } else if constexpr (std::is_floating_point_v<U>) {
    a.kind = FmtArg::Kind::kFloat;
    a.f = static_cast<double>(v);
    a.bits = std::is_same_v<U, float> ? 32 : 64;
  } else if constexpr (std::is_same_v<U, Error>) {
    if (v) {
      a.kind = FmtArg::Kind::kError;
      a.obj = &v;
    } else {
      a.type_name = nullptr;  // a nil error is Go's nil interface
    }
  } else if constexpr (std::is_same_v<U, Duration>) {
    a.kind = FmtArg::Kind::kInt;
    a.i = v.Nanoseconds();
    a.obj = &v;
    a.stringer = &CallString<U>;
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    a.kind = FmtArg::Kind::kString;
    if (v != nullptr) a.str = v;
  } else if constexpr (StringLike<U>) {
    a.kind = FmtArg::Kind::kString;
    a.str = std::string_view(v);
  } else if constexpr (IsByteVector<U>::value) {
    a.kind = FmtArg::Kind::kBytes;
    a.str = std::string_view(reinterpret_cast<const char*>(v.data()), v.size());
  } else if constexpr (IsVector<U>::value) {
    a.kind = FmtArg::Kind::kCustom;
    a.obj = &v;
    a.format = &FormatSlice<U>;
  } else if constexpr (IsMap<U>::value) {
    a.kind = FmtArg::Kind::kCustom;
    a.obj = &v;
    a.format = &FormatMap<U>;
  } else if constexpr (IsSharedPtr<U>::value || std::is_pointer_v<U>) {
    using E = std::remove_cv_t<std::remove_pointer_t<decltype(&*v)>>;
    a.kind = FmtArg::Kind::kPointer;
    a.obj = v ? static_cast<const void*>(&*v) : nullptr;
    a.deref = &Deref<E>;
    // Go's pointer carries the pointee's String() method.
    if constexpr (HasString<E>) a.stringer = &CallString<E>;
  } else if constexpr (HasString<U>) {
    a.kind = FmtArg::Kind::kCustom;
    a.obj = &v;
    a.stringer = &CallString<U>;
  } else {
    static_assert(sizeof(U) == 0, "type is not printable: give it GoFormat and GoTypeName");
  }
  return a;
}

}  // namespace fmt_detail

// The FmtArg of one value, for GoFormat hooks that print nested values.
template <class T>
FmtArg MakeFmtArg(const T& v) {
  return fmt_detail::Make(v);
}

// fmt.Sprintf.
template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return SprintfArgs(format, nullptr, 0);
  } else {
    const std::array<FmtArg, sizeof...(A)> list{fmt_detail::Make(args)...};
    return SprintfArgs(format, list.data(), list.size());
  }
}

// fmt.Errorf: the message is Sprintf's, and every %w argument that is an
// error is wrapped, so Is and As find it.
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return ErrorfArgs(format, nullptr, 0);
  } else {
    const std::array<FmtArg, sizeof...(A)> list{fmt_detail::Make(args)...};
    return ErrorfArgs(format, list.data(), list.size());
  }
}

// fmt.Sprint: operands in their %v form, a space between two operands when
// neither is a string.
template <class... A>
std::string Sprint(const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return SprintArgs(nullptr, 0);
  } else {
    const std::array<FmtArg, sizeof...(A)> list{fmt_detail::Make(args)...};
    return SprintArgs(list.data(), list.size());
  }
}

// fmt.Sprintln: operands in their %v form separated by spaces, and a newline.
template <class... A>
std::string Sprintln(const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return SprintlnArgs(nullptr, 0);
  } else {
    const std::array<FmtArg, sizeof...(A)> list{fmt_detail::Make(args)...};
    return SprintlnArgs(list.data(), list.size());
  }
}

}  // namespace norq::base
