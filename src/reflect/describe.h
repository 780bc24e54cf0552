// The description templates: TypeOf<T>() and the macros that describe a
// record or a named type once, next to its declaration.
//
//   struct DefRequest {
//     std::string OrgId;
//     Slice<std::string> Tags;
//     bool LoadOAS = false;
//   };
//   NORQ_RECORD(DefRequest, "models",
//               (OrgId, R"(json:"org_id")"), (Tags, ""), (LoadOAS, ""));
//
// The macro goes in the record's own namespace, after the struct, with the
// unqualified struct name (which is also its Go type name) and the Go
// package name. Each member is listed as (Name, "tag") with its Go struct
// tag verbatim; a Go anonymous field is a member named after its type,
// listed as (Name, "tag", Embedded); declare it with a qualified type name
// (`models::Inner Inner;`), since C++ forbids a member that changes what an
// unqualified name means in its class. Records must be default-constructible.
//
// A Go named non-struct type is a distinct C++ type described with
// NORQ_NAMED(Type, "pkg", "GoName"): an enum class for integers
// (`enum class Level : int64_t {}` is `type Level int64`), or a struct
// deriving from std::string, Slice<T>, Map<K, V>, Ptr<T> or Bytes.
//
// A record with more members than one NORQ_RECORD can list (the
// preprocessor's limit) is described by hand: its header declares
// `const reflect::TypeInfo& NorqDescribe(const Type*);` in the record's
// namespace, where TypeOf finds it by argument-dependent lookup, followed
// by NORQ_REFLECT_GOFMT_HOOKS(Type); its .cpp defines NorqDescribe with
// detail::MakeRecord, listing the members in groups with
// NORQ_REFLECT_FOR_EACH(NORQ_REFLECT_FIELD, ...). The one such record is
// the gateway's APIDefinition (gateway/apidef/api_definition.cpp).
//
// Go's predeclared types map to: bool, int8_t .. int64_t (int64_t is int64),
// GoInt (long long) for int, uint8_t .. uint64_t, GoUint for uint, float,
// double, std::string; composites to Slice, std::array, Map, Ptr, Bytes
// ([]byte), base::Time (time.Time), base::Duration (time.Duration) and
// Dynamic (interface{}).
//
// Thread-safety: TypeOf may be called from any thread; each TypeInfo is
// built once, on first use.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/duration.h"
#include "base/error.h"
#include "base/time.h"
#include "reflect/bytes.h"
#include "reflect/map.h"
#include "reflect/ptr.h"
#include "reflect/slice.h"
#include "reflect/type_info.h"

namespace norq::base {
class FmtState;
}  // namespace norq::base

namespace norq::reflect {

// go_format.h: prints a described value with the Go-style formatter.
void FormatValue(const TypeInfo& t, const void* v, base::FmtState& st);

// Go's int and uint: 64-bit, and distinct C++ types from int64_t/uint64_t
// so that the Go type name survives.
using GoInt = long long;
using GoUint = unsigned long long;

template <class T>
const TypeInfo& TypeOf();

// The tag of the one instantiation of a record's description builder; see
// NORQ_RECORD_EXTERN.
struct DescribeTag {};

namespace detail {

template <class T>
struct IsSliceT : std::false_type {};
template <class X>
struct IsSliceT<Slice<X>> : std::true_type {};
template <class T>
struct IsMapT : std::false_type {};
template <class K, class V>
struct IsMapT<Map<K, V>> : std::true_type {};
template <class T>
struct IsPtrT : std::false_type {};
template <class X>
struct IsPtrT<Ptr<X>> : std::true_type {};
template <class T>
struct IsArrayT : std::false_type {};
template <class X, size_t N>
struct IsArrayT<std::array<X, N>> : std::true_type {};

template <class T>
inline constexpr bool kIsBuiltin =
    std::is_arithmetic_v<T> || std::is_same_v<T, std::string> || IsSliceT<T>::value ||
    IsMapT<T>::value || IsPtrT<T>::value || IsArrayT<T>::value || std::is_same_v<T, Bytes> ||
    std::is_same_v<T, base::Time> || std::is_same_v<T, base::Duration>;

template <class T>
Kind ArithmeticKind() {
  if constexpr (std::is_same_v<T, bool>)
    return Kind::kBool;
  else if constexpr (std::is_same_v<T, int8_t>)
    return Kind::kInt8;
  else if constexpr (std::is_same_v<T, int16_t>)
    return Kind::kInt16;
  else if constexpr (std::is_same_v<T, int32_t>)
    return Kind::kInt32;
  else if constexpr (std::is_same_v<T, int64_t>)
    return Kind::kInt64;
  else if constexpr (std::is_same_v<T, GoInt>)
    return Kind::kInt;
  else if constexpr (std::is_same_v<T, uint8_t>)
    return Kind::kUint8;
  else if constexpr (std::is_same_v<T, uint16_t>)
    return Kind::kUint16;
  else if constexpr (std::is_same_v<T, uint32_t>)
    return Kind::kUint32;
  else if constexpr (std::is_same_v<T, uint64_t>)
    return Kind::kUint64;
  else if constexpr (std::is_same_v<T, GoUint>)
    return Kind::kUint;
  else if constexpr (std::is_same_v<T, float>)
    return Kind::kFloat32;
  else if constexpr (std::is_same_v<T, double>)
    return Kind::kFloat64;
  else
    static_assert(sizeof(T) == 0, "no Go type for this arithmetic type");
}

template <class T>
concept HasNorqBase = requires {
  typename T::norq_base;
};

// The representation a described type T is accessed through.
template <class T>
auto ReprOf() {
  if constexpr (std::is_enum_v<T>)
    return std::type_identity<std::underlying_type_t<T>>();
  else if constexpr (HasNorqBase<T>)
    return std::type_identity<typename T::norq_base>();
  else if constexpr (std::is_base_of_v<std::string, T>)
    return std::type_identity<std::string>();
  else
    return std::type_identity<T>();
}
template <class T>
using Repr = typename decltype(ReprOf<T>())::type;

// A Go method is either a member of the C++ type or, for enums (which
// cannot have members), a free function found by argument-dependent lookup
// that takes the value first: base::Error MarshalText(const Color&,
// std::string*).
#define NORQ_REFLECT_OUT_METHOD(slot, Name)                                                    \
  if constexpr (requires(const T& t, std::string* s) {                                         \
                  { t.Name(s) } -> std::same_as<base::Error>;                                  \
                }) {                                                                           \
    m.slot = [](const void* v, std::string* s) { return static_cast<const T*>(v)->Name(s); };  \
  } else if constexpr (requires(const T& t, std::string* s) {                                  \
                         { Name(t, s) } -> std::same_as<base::Error>;                          \
                       }) {                                                                    \
    m.slot = [](const void* v, std::string* s) { return Name(*static_cast<const T*>(v), s); }; \
  }
#define NORQ_REFLECT_IN_METHOD(slot, Name)                                             \
  if constexpr (requires(T & t, std::string_view d) {                                  \
                  { t.Name(d) } -> std::same_as<base::Error>;                          \
                }) {                                                                   \
    m.slot = [](void* v, std::string_view d) { return static_cast<T*>(v)->Name(d); };  \
  } else if constexpr (requires(T & t, std::string_view d) {                           \
                         { Name(t, d) } -> std::same_as<base::Error>;                  \
                       }) {                                                            \
    m.slot = [](void* v, std::string_view d) { return Name(*static_cast<T*>(v), d); }; \
  }

template <class T>
void FillMethods(Methods& m) {
  NORQ_REFLECT_OUT_METHOD(marshal_json, MarshalJSON)
  NORQ_REFLECT_IN_METHOD(unmarshal_json, UnmarshalJSON)
  NORQ_REFLECT_OUT_METHOD(marshal_text, MarshalText)
  NORQ_REFLECT_IN_METHOD(unmarshal_text, UnmarshalText)
  NORQ_REFLECT_OUT_METHOD(gob_encode, GobEncode)
  NORQ_REFLECT_IN_METHOD(gob_decode, GobDecode)
  NORQ_REFLECT_OUT_METHOD(marshal_binary, MarshalBinary)
  NORQ_REFLECT_IN_METHOD(unmarshal_binary, UnmarshalBinary)
  if constexpr (requires(const T& t, uint8_t* k, std::string* s) {
                  { t.MarshalBSONValue(k, s) } -> std::same_as<base::Error>;
                }) {
    m.marshal_bson_value = [](const void* v, uint8_t* k, std::string* s) {
      return static_cast<const T*>(v)->MarshalBSONValue(k, s);
    };
  }
  if constexpr (requires(T & t, uint8_t k, std::string_view d) {
                  { t.UnmarshalBSONValue(k, d) } -> std::same_as<base::Error>;
                }) {
    m.unmarshal_bson_value = [](void* v, uint8_t k, std::string_view d) {
      return static_cast<T*>(v)->UnmarshalBSONValue(k, d);
    };
  }
  if constexpr (requires(const T& t) {
                  { t.String() } -> std::convertible_to<std::string>;
                }) {
    m.string = [](const void* v) { return std::string(static_cast<const T*>(v)->String()); };
  } else if constexpr (std::is_enum_v<T> && requires(const T& t) {
                         { String(t) } -> std::convertible_to<std::string>;
                       }) {
    m.string = [](const void* v) { return std::string(String(*static_cast<const T*>(v))); };
  }
  if constexpr (requires(const T& t) {
                  { t.IsZero() } -> std::same_as<bool>;
                }) {
    m.is_zero = [](const void* v) { return static_cast<const T*>(v)->IsZero(); };
  }
}

#undef NORQ_REFLECT_OUT_METHOD
#undef NORQ_REFLECT_IN_METHOD

template <class M>
struct MemberFunction {
  static constexpr bool value = false;
};
template <class C, class R, class... A>
struct MemberFunction<R (C::*)(A...)> {
  static constexpr bool value = true;
  using Class = C;
  using Signature = R(A...);
};
template <class C, class R, class... A>
struct MemberFunction<R (C::*)(A...) const> : MemberFunction<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct MemberFunction<R (C::*)(A...) noexcept> : MemberFunction<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct MemberFunction<R (C::*)(A...) const noexcept> : MemberFunction<R (C::*)(A...)> {};

template <class T, auto PM, class R, class... A>
R CallMember(const void* self, A... a) {
  // An inherited method belongs to a base of T: the receiver is converted
  // to that class here, as a reference, rather than inside ->*, which GCC
  // lowers as an access through a type-punned pointer.
  using C = typename MemberFunction<decltype(PM)>::Class;
  C& receiver = *static_cast<T*>(const_cast<void*>(self));
  return (receiver.*PM)(static_cast<A&&>(a)...);
}

template <class T, auto PM, class R, class... A>
Method MakeMethod(std::type_identity<R(A...)>) {
  return Method{SignatureOf<R(A...)>(), reinterpret_cast<void (*)()>(&CallMember<T, PM, R, A...>)};
}

// A data member, a static or overloaded member function or a member
// template of the name is no method here.
#define NORQ_REFLECT_NAMED_METHOD(Name)                                                         \
  if constexpr (requires { &T::Name; }) {                                                       \
    using M = decltype(&T::Name);                                                               \
    if constexpr (MemberFunction<M>::value) {                                                   \
      t.named_methods_[size_t(MethodName::k##Name)] =                                           \
          MakeMethod<T, &T::Name>(std::type_identity<typename MemberFunction<M>::Signature>()); \
    }                                                                                           \
  }

template <class T>
void FillNamedMethods(TypeInfo& t) {
  NORQ_REFLECT_NAMED_METHOD(Value)
  NORQ_REFLECT_NAMED_METHOD(Scan)
  NORQ_REFLECT_NAMED_METHOD(TableName)
  NORQ_REFLECT_NAMED_METHOD(VelmarDataType)
  NORQ_REFLECT_NAMED_METHOD(VelmarDBDataType)
  NORQ_REFLECT_NAMED_METHOD(BeforeCreate)
  NORQ_REFLECT_NAMED_METHOD(AfterCreate)
  NORQ_REFLECT_NAMED_METHOD(BeforeUpdate)
  NORQ_REFLECT_NAMED_METHOD(AfterUpdate)
  NORQ_REFLECT_NAMED_METHOD(BeforeSave)
  NORQ_REFLECT_NAMED_METHOD(AfterSave)
  NORQ_REFLECT_NAMED_METHOD(BeforeDelete)
  NORQ_REFLECT_NAMED_METHOD(AfterDelete)
  NORQ_REFLECT_NAMED_METHOD(AfterFind)
  NORQ_REFLECT_NAMED_METHOD(CreateClauses)
  NORQ_REFLECT_NAMED_METHOD(QueryClauses)
  NORQ_REFLECT_NAMED_METHOD(UpdateClauses)
  NORQ_REFLECT_NAMED_METHOD(DeleteClauses)
}

#undef NORQ_REFLECT_NAMED_METHOD

// Fills the kind and the kind's operations of T, accessed as U.
template <class T, class U>
void FillRepr(TypeInfo& t) {
  TypeOps& o = t.ops_;
  t.plain_scalar_ = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string>;
  if constexpr (std::is_enum_v<T>) {
    t.kind_ = ArithmeticKind<U>();
    if constexpr (std::is_signed_v<U>) {
      o.get_int = [](const void* v) { return int64_t(*static_cast<const T*>(v)); };
      o.set_int = [](void* v, int64_t i) { *static_cast<T*>(v) = T(U(i)); };
    } else {
      o.get_uint = [](const void* v) { return uint64_t(*static_cast<const T*>(v)); };
      o.set_uint = [](void* v, uint64_t i) { *static_cast<T*>(v) = T(U(i)); };
    }
  } else if constexpr (std::is_same_v<U, bool>) {
    t.kind_ = Kind::kBool;
    o.get_bool = [](const void* v) { return *static_cast<const bool*>(v); };
    o.set_bool = [](void* v, bool b) { *static_cast<bool*>(v) = b; };
  } else if constexpr (std::is_floating_point_v<U>) {
    t.kind_ = ArithmeticKind<U>();
    o.get_float = [](const void* v) { return double(*static_cast<const U*>(v)); };
    o.set_float = [](void* v, double f) { *static_cast<U*>(v) = U(f); };
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    t.kind_ = ArithmeticKind<U>();
    o.get_int = [](const void* v) { return int64_t(*static_cast<const U*>(v)); };
    o.set_int = [](void* v, int64_t i) { *static_cast<U*>(v) = U(i); };
  } else if constexpr (std::is_integral_v<U>) {
    t.kind_ = ArithmeticKind<U>();
    o.get_uint = [](const void* v) { return uint64_t(*static_cast<const U*>(v)); };
    o.set_uint = [](void* v, uint64_t i) { *static_cast<U*>(v) = U(i); };
  } else if constexpr (std::is_same_v<U, std::string>) {
    t.kind_ = Kind::kString;
    o.string_ref = [](void* v) -> std::string* { return static_cast<T*>(v); };
  } else if constexpr (std::is_same_v<U, base::Duration>) {
    t.kind_ = Kind::kInt64;
    o.get_int = [](const void* v) { return static_cast<const T*>(v)->Nanoseconds(); };
    o.set_int = [](void* v, int64_t i) { *static_cast<T*>(v) = T(base::Duration(i)); };
  } else if constexpr (std::is_same_v<U, base::Time>) {
    t.kind_ = Kind::kTime;
  } else if constexpr (std::is_same_v<U, Dynamic>) {
    t.kind_ = Kind::kInterface;
    o.is_nil = [](const void* v) { return static_cast<const U*>(v)->IsNil(); };
    o.set_nil = [](void* v) { static_cast<U*>(v)->reset(); };
  } else if constexpr (std::is_same_v<U, Bytes>) {
    t.kind_ = Kind::kBytes;
    o.len = [](const void* v) {
      return static_cast<const Bytes*>(static_cast<const T*>(v))->size();
    };
    o.is_nil = [](const void* v) {
      return static_cast<const Bytes*>(static_cast<const T*>(v))->IsNil();
    };
    o.set_nil = [](void* v) { static_cast<Bytes*>(static_cast<T*>(v))->SetNil(); };
    o.make_empty = [](void* v) { static_cast<Bytes*>(static_cast<T*>(v))->Assign({}); };
  } else if constexpr (IsSliceT<U>::value) {
    using E = typename U::value_type;
    t.kind_ = Kind::kSlice;
    t.elem_fn_ = &TypeOf<E>;
    o.len = [](const void* v) { return static_cast<const U*>(static_cast<const T*>(v))->size(); };
    o.is_nil = [](const void* v) {
      return static_cast<const U*>(static_cast<const T*>(v))->IsNil();
    };
    o.set_nil = [](void* v) { static_cast<U*>(static_cast<T*>(v))->SetNil(); };
    o.make_empty = [](void* v) { static_cast<U*>(static_cast<T*>(v))->MakeEmpty(); };
    o.resize = [](void* v, size_t n) { static_cast<U*>(static_cast<T*>(v))->resize(n); };
    o.index = [](void* v, size_t i) -> void* { return &(*static_cast<U*>(static_cast<T*>(v)))[i]; };
  } else if constexpr (IsArrayT<U>::value) {
    using E = typename U::value_type;
    t.kind_ = Kind::kArray;
    t.elem_fn_ = &TypeOf<E>;
    t.array_len_ = std::tuple_size_v<U>;
    o.len = [](const void*) { return std::tuple_size_v<U>; };
    o.index = [](void* v, size_t i) -> void* { return &(*static_cast<U*>(static_cast<T*>(v)))[i]; };
  } else if constexpr (IsMapT<U>::value) {
    using K = typename U::key_type;
    using V = typename U::mapped_type;
    t.kind_ = Kind::kMap;
    t.key_fn_ = &TypeOf<K>;
    t.elem_fn_ = &TypeOf<V>;
    o.len = [](const void* v) { return static_cast<const U*>(static_cast<const T*>(v))->size(); };
    o.is_nil = [](const void* v) {
      return static_cast<const U*>(static_cast<const T*>(v))->IsNil();
    };
    o.set_nil = [](void* v) { static_cast<U*>(static_cast<T*>(v))->SetNil(); };
    o.make_empty = [](void* v) { static_cast<U*>(static_cast<T*>(v))->MakeEmpty(); };
    o.map_range = [](const void* v, void* ctx, void (*fn)(void*, const void*, const void*)) {
      for (const auto& [k, val] : *static_cast<const U*>(static_cast<const T*>(v))) {
        fn(ctx, &k, &val);
      }
    };
    o.map_insert = [](void* v, void* key) -> void* {
      auto& m = static_cast<U*>(static_cast<T*>(v))->Items();
      auto it = m.try_emplace(std::move(*static_cast<K*>(key))).first;
      return &it->second;
    };
  } else if constexpr (IsPtrT<U>::value) {
    using E = typename U::element_type;
    t.kind_ = Kind::kPointer;
    t.elem_fn_ = &TypeOf<E>;
    o.is_nil = [](const void* v) {
      return static_cast<const U*>(static_cast<const T*>(v))->IsNil();
    };
    o.set_nil = [](void* v) { static_cast<U*>(static_cast<T*>(v))->reset(); };
    o.pointee = [](const void* v) -> void* {
      return static_cast<const U*>(static_cast<const T*>(v))->get();
    };
    o.allocate = [](void* v) -> void* { return &static_cast<U*>(static_cast<T*>(v))->Allocate(); };
  } else {
    t.kind_ = Kind::kStruct;
  }
}

template <class T>
TypeInfo* NewInfo(std::string name, std::string pkg) {
  auto* t = new TypeInfo();
  t->name_ = std::move(name);
  t->pkg_ = std::move(pkg);
  t->size_ = sizeof(T);
  t->ops_.construct = [](void* v) { new (v) T(); };
  t->ops_.destroy = [](void* v) { static_cast<T*>(v)->~T(); };
  t->ops_.copy = [](void* dst, const void* src) {
    *static_cast<T*>(dst) = *static_cast<const T*>(src);
  };
  t->ops_.make = []() -> std::shared_ptr<void> { return std::make_shared<T>(); };
  FillMethods<T>(t->methods_);
  FillNamedMethods<T>(*t);
  FillRepr<T, Repr<T>>(*t);
  return t;
}

template <class T>
const TypeInfo& Builtin() {
  static const TypeInfo* info = [] {
    if constexpr (std::is_arithmetic_v<T>) {
      return NewInfo<T>(std::string(KindName(ArithmeticKind<T>())), "");
    } else if constexpr (std::is_same_v<T, std::string>) {
      return NewInfo<T>("string", "");
    } else if constexpr (std::is_same_v<T, base::Time>) {
      return NewInfo<T>("Time", "time");
    } else if constexpr (std::is_same_v<T, base::Duration>) {
      return NewInfo<T>("Duration", "time");
    } else {
      return NewInfo<T>("", "");
    }
  }();
  return *info;
}

// Collects the members of a record while its description is built.
template <class T>
class RecordBuilder {
 public:
  using Record = T;
  explicit RecordBuilder(TypeInfo* info) : info_(info) {}

  template <class M>
  void Add(const char* name, M T::*member, const char* tag, FieldFlag flag = FieldFlag::None) {
    Field f;
    f.name = name;
    f.tag = StructTag(tag);
    f.embedded = flag == FieldFlag::Embedded;
    f.offset = size_t(reinterpret_cast<const char*>(&(probe_.*member)) -
                      reinterpret_cast<const char*>(&probe_));
    f.type_fn = &TypeOf<M>;
    info_->fields_.push_back(std::move(f));
  }

 private:
  TypeInfo* info_;
  T probe_{};
};

template <class T, class F>
const TypeInfo* MakeRecord(const char* name, const char* pkg, F&& add_fields) {
  TypeInfo* t = NewInfo<T>(name, pkg);
  RecordBuilder<T> b(t);
  add_fields(b);
  return t;
}

}  // namespace detail

// The description of T. Identity: one TypeInfo per C++ type.
template <class T>
const TypeInfo& TypeOf() {
  using D = std::remove_cv_t<T>;
  if constexpr (detail::kIsBuiltin<D>) {
    return detail::Builtin<D>();
  } else {
    return NorqDescribe(static_cast<const D*>(nullptr));
  }
}

}  // namespace norq::reflect

#define NORQ_REFLECT_PARENS ()
#define NORQ_REFLECT_EXPAND(...) \
  NORQ_REFLECT_EXPAND3(          \
      NORQ_REFLECT_EXPAND3(NORQ_REFLECT_EXPAND3(NORQ_REFLECT_EXPAND3(__VA_ARGS__))))
#define NORQ_REFLECT_EXPAND3(...) \
  NORQ_REFLECT_EXPAND2(           \
      NORQ_REFLECT_EXPAND2(NORQ_REFLECT_EXPAND2(NORQ_REFLECT_EXPAND2(__VA_ARGS__))))
#define NORQ_REFLECT_EXPAND2(...) \
  NORQ_REFLECT_EXPAND1(           \
      NORQ_REFLECT_EXPAND1(NORQ_REFLECT_EXPAND1(NORQ_REFLECT_EXPAND1(__VA_ARGS__))))
#define NORQ_REFLECT_EXPAND1(...) __VA_ARGS__
#define NORQ_REFLECT_FOR_EACH(macro, ...) \
  __VA_OPT__(NORQ_REFLECT_EXPAND(NORQ_REFLECT_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define NORQ_REFLECT_FOR_EACH_STEP(macro, a1, ...) \
  macro(a1) __VA_OPT__(NORQ_REFLECT_FOR_EACH_AGAIN NORQ_REFLECT_PARENS(macro, __VA_ARGS__))
#define NORQ_REFLECT_FOR_EACH_AGAIN() NORQ_REFLECT_FOR_EACH_STEP
#define NORQ_REFLECT_UNPAREN(...) __VA_ARGS__
#define NORQ_REFLECT_FIELD(p) NORQ_REFLECT_FIELD_X(NORQ_REFLECT_UNPAREN p)
#define NORQ_REFLECT_FIELD_X(...) NORQ_REFLECT_FIELD_Y(__VA_ARGS__)
#define NORQ_REFLECT_FIELD_Y(name, tag, ...)                                  \
  norq_b.Add(#name, &std::remove_reference_t<decltype(norq_b)>::Record::name, \
             tag __VA_OPT__(, ::norq::reflect::FieldFlag::__VA_ARGS__));

// The hooks through which base/gofmt.h prints a described type (%T, %v).
#define NORQ_REFLECT_GOFMT_HOOKS(Type)                                                         \
  [[maybe_unused]] inline void GoFormat(const Type& norq_v, ::norq::base::FmtState& norq_st) { \
    ::norq::reflect::FormatValue(NorqDescribe(static_cast<const Type*>(nullptr)), &norq_v,     \
                                 norq_st);                                                     \
  }                                                                                            \
  [[maybe_unused]] inline std::string GoTypeName(const Type*) {                                \
    return NorqDescribe(static_cast<const Type*>(nullptr)).String();                           \
  }

// Describes the record Type of Go package pkg; see the top of this file.
#define NORQ_RECORD(Type, pkg, ...)                    \
  NORQ_REFLECT_RECORD_DESCRIBE(Type, pkg, __VA_ARGS__) \
  NORQ_REFLECT_GOFMT_HOOKS(Type)
#define NORQ_REFLECT_RECORD_DESCRIBE(Type, pkg, ...)                                               \
  template <class NorqTag>                                                                         \
  const ::norq::reflect::TypeInfo& NorqDescribeBuild(const Type*, NorqTag) {                       \
    static const ::norq::reflect::TypeInfo* norq_info = ::norq::reflect::detail::MakeRecord<Type>( \
        #Type, pkg, [](::norq::reflect::detail::RecordBuilder<Type>& norq_b) {                     \
          (void)norq_b;                                                                            \
          NORQ_REFLECT_FOR_EACH(NORQ_REFLECT_FIELD, __VA_ARGS__)                                   \
        });                                                                                        \
    return *norq_info;                                                                             \
  }                                                                                                \
  [[maybe_unused]] inline const ::norq::reflect::TypeInfo& NorqDescribe(const Type* norq_p) {      \
    return NorqDescribeBuild(norq_p, ::norq::reflect::DescribeTag{});                              \
  }

// A description in a header is built again, field by field with every
// member type's plumbing, in each file that uses the record. For records
// used widely, NORQ_RECORD_EXTERN(Type) after the NORQ_RECORD in the header
// and NORQ_RECORD_INSTANCE(Type) in one .cpp of the same namespace build it
// in that file only.
// A record with hundreds of nested members has implicit constructors,
// assignments and destructor whose member-wise code is emitted in every
// file that copies or destroys one. NORQ_RECORD_SPECIAL_MEMBERS(Type) in
// the struct declares them, and NORQ_RECORD_SPECIAL_MEMBERS_DEFAULT(Type)
// in its .cpp defaults them there, once.
#define NORQ_RECORD_SPECIAL_MEMBERS(Type) \
  Type();                                 \
  Type(const Type&);                      \
  Type(Type&&) noexcept;                  \
  Type& operator=(const Type&);           \
  Type& operator=(Type&&) noexcept;       \
  ~Type()
#define NORQ_RECORD_SPECIAL_MEMBERS_DEFAULT(Type)   \
  Type::Type() = default;                           \
  Type::Type(const Type&) = default;                \
  Type::Type(Type&&) noexcept = default;            \
  Type& Type::operator=(const Type&) = default;     \
  Type& Type::operator=(Type&&) noexcept = default; \
  Type::~Type() = default

#define NORQ_RECORD_EXTERN(Type)                   \
  extern template const ::norq::reflect::TypeInfo& \
  NorqDescribeBuild<::norq::reflect::DescribeTag>(const Type*, ::norq::reflect::DescribeTag);
#define NORQ_RECORD_INSTANCE(Type)                                                           \
  template const ::norq::reflect::TypeInfo& NorqDescribeBuild<::norq::reflect::DescribeTag>( \
      const Type*, ::norq::reflect::DescribeTag);

// Describes a Go named non-struct type; see the top of this file.
#define NORQ_NAMED(Type, pkg, go_name)                                                 \
  [[maybe_unused]] inline const ::norq::reflect::TypeInfo& NorqDescribe(const Type*) { \
    static const ::norq::reflect::TypeInfo* norq_info =                                \
        ::norq::reflect::detail::NewInfo<Type>(go_name, pkg);                          \
    return *norq_info;                                                                 \
  }                                                                                    \
  NORQ_REFLECT_GOFMT_HOOKS(Type)
