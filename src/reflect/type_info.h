// TypeInfo: the run-time description of one Go type, and Field, one member
// of a described record.
//
// A TypeInfo is made once per C++ type by the description templates
// (describe.h) and lives for the whole process; compare types by address.
// It carries the Go kind, name and package (so "*models.DefRequest",
// "[]string" or "map[string]interface {}" can be printed), the fields of a
// record in declaration order, element and key types, and a table of
// type-erased operations: every `void* v` below points at a live value of
// this type, and each operation may only be called for the kinds it names.
// Element and key types are resolved lazily, so a record may hold pointers,
// slices or maps of itself.
//
// Methods holds the Go methods a type declares that codecs look for
// (MarshalJSON, MarshalText, GobEncode, String, IsZero, ...). They are
// found by the description templates when the C++ type has members with
// these signatures:
//   base::Error MarshalJSON(std::string* out) const;
//   base::Error UnmarshalJSON(std::string_view data);
//   base::Error MarshalText(std::string* out) const;
//   base::Error UnmarshalText(std::string_view text);
//   base::Error GobEncode(std::string* out) const;
//   base::Error GobDecode(std::string_view data);
//   base::Error MarshalBinary(std::string* out) const;
//   base::Error UnmarshalBinary(std::string_view data);
//   base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
//   base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
//   std::string String() const;
//   bool IsZero() const;
// An enum, which cannot have members, declares them as free functions
// beside it taking the value first, e.g.
//   base::Error MarshalText(const Color& c, std::string* out);
//
// MethodByName finds the member functions other packages look for by name
// (MethodName: the ORM's Value, Scan, TableName, hooks, ...) in whatever
// form they are declared; the package that calls one checks its form.
//
// Codecs that derive a plan from a type (the JSON field plan) cache it in
// the type's plan slot, so their hot paths find it without a lock.
//
// Thread-safety: immutable once made, except the plan slots, which are
// atomic; safe to use from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "reflect/bytes.h"
#include "reflect/kind.h"
#include "reflect/struct_tag.h"

namespace norq::reflect {

class TypeInfo;
class Dynamic;

using TypeFn = const TypeInfo& (*)();

// Flags of a record member in its description.
enum class FieldFlag : uint8_t {
  None = 0,
  // Go's anonymous (embedded) field: the member is named after its type.
  Embedded = 1,
};

struct Field {
  std::string name;  // the Go field name
  StructTag tag;
  bool embedded = false;
  size_t offset = 0;  // from the record's address
  TypeFn type_fn = nullptr;

  const TypeInfo& Type() const { return type_fn(); }
  void* Address(void* record) const { return static_cast<char*>(record) + offset; }
  const void* Address(const void* record) const {
    return static_cast<const char*>(record) + offset;
  }
  // Go exports fields whose name starts with an upper-case letter.
  bool Exported() const { return !name.empty() && name[0] >= 'A' && name[0] <= 'Z'; }
};

struct Methods {
  base::Error (*marshal_json)(const void*, std::string*) = nullptr;
  base::Error (*unmarshal_json)(void*, std::string_view) = nullptr;
  base::Error (*marshal_text)(const void*, std::string*) = nullptr;
  base::Error (*unmarshal_text)(void*, std::string_view) = nullptr;
  base::Error (*gob_encode)(const void*, std::string*) = nullptr;
  base::Error (*gob_decode)(void*, std::string_view) = nullptr;
  base::Error (*marshal_binary)(const void*, std::string*) = nullptr;
  base::Error (*unmarshal_binary)(void*, std::string_view) = nullptr;
  // The BSON element type and the raw bytes of the element's value.
  base::Error (*marshal_bson_value)(const void*, uint8_t*, std::string*) = nullptr;
  base::Error (*unmarshal_bson_value)(void*, uint8_t, std::string_view) = nullptr;
  std::string (*string)(const void*) = nullptr;
  bool (*is_zero)(const void*) = nullptr;
};

// The methods that packages other than the codecs look for by name, as
// Go code finds them by asserting an interface: the SQL layer's database
// value and scan operations (driver.Valuer, sql.Scanner) and the ORM's
// table name, data types, hooks and field-clause providers. C++ cannot
// list a type's members, so the description looks for these names only.
enum class MethodName : uint8_t {
  kValue,
  kScan,
  kTableName,
  kVelmarDataType,
  kVelmarDBDataType,
  kBeforeCreate,
  kAfterCreate,
  kBeforeUpdate,
  kAfterUpdate,
  kBeforeSave,
  kAfterSave,
  kBeforeDelete,
  kAfterDelete,
  kAfterFind,
  kCreateClauses,
  kQueryClauses,
  kUpdateClauses,
  kDeleteClauses,
  kCount
};

// An identity of the function type F (R(Args...)); the parameter types may
// be incomplete, so a package can name its own types in signatures that
// this one never sees.
template <class F>
struct SignatureKey {
  static constexpr char id = 0;
};
template <class F>
const void* SignatureOf() {
  return &SignatureKey<F>::id;
}

template <class F>
struct ErasedCall;
template <class R, class... A>
struct ErasedCall<R(A...)> {
  using type = R (*)(const void* self, A...);
};

// A member function found by name: its form and a call through an erased
// receiver.
struct Method {
  // SignatureOf the member's function type, const and noexcept dropped.
  const void* signature = nullptr;
  void (*fn)() = nullptr;

  // A member function of this name exists, in whatever form.
  bool Found() const { return fn != nullptr; }
  // The call, receiver first, when the member has the form F; null when it
  // has another form or is absent. A member that changes its receiver must
  // be given one that may change, whatever the constness of the pointer.
  template <class F>
  typename ErasedCall<F>::type As() const {
    if (fn == nullptr || signature != SignatureOf<F>()) return nullptr;
    return reinterpret_cast<typename ErasedCall<F>::type>(fn);
  }
};

// The operation table; filled by the description templates.
struct TypeOps {
  void (*construct)(void*) = nullptr;
  void (*destroy)(void*) = nullptr;
  void (*copy)(void* dst, const void* src) = nullptr;
  std::shared_ptr<void> (*make)() = nullptr;

  bool (*get_bool)(const void*) = nullptr;
  void (*set_bool)(void*, bool) = nullptr;
  int64_t (*get_int)(const void*) = nullptr;
  void (*set_int)(void*, int64_t) = nullptr;
  uint64_t (*get_uint)(const void*) = nullptr;
  void (*set_uint)(void*, uint64_t) = nullptr;
  double (*get_float)(const void*) = nullptr;
  void (*set_float)(void*, double) = nullptr;
  std::string* (*string_ref)(void*) = nullptr;

  // Slices, arrays, maps and pointers.
  size_t (*len)(const void*) = nullptr;
  bool (*is_nil)(const void*) = nullptr;
  void (*set_nil)(void*) = nullptr;
  void (*make_empty)(void*) = nullptr;
  void (*resize)(void*, size_t) = nullptr;
  void* (*index)(void*, size_t) = nullptr;
  void (*map_range)(const void*, void* ctx, void (*fn)(void*, const void*, const void*)) = nullptr;
  // Inserts (or finds) key, moved from *key, and returns the value's address.
  void* (*map_insert)(void*, void* key) = nullptr;
  // The pointee, or null for a nil pointer.
  void* (*pointee)(const void*) = nullptr;
  // Points the pointer at a fresh zero value and returns it.
  void* (*allocate)(void*) = nullptr;
};

// One slot per codec that caches a plan in the type.
enum class PlanSlot : uint8_t { kJSON, kCount };

class TypeInfo {
 public:
  // Out of line: every described type builds one, and the tables' member
  // initialisers are long.
  TypeInfo();
  TypeInfo(const TypeInfo&) = delete;
  TypeInfo& operator=(const TypeInfo&) = delete;

  Kind kind() const { return kind_; }
  // The Go type name ("DefRequest", "int64", "Time"); "" for unnamed
  // composites such as []string.
  const std::string& Name() const { return name_; }
  // The package's name ("models", "time"); "" for predeclared and unnamed
  // types.
  const std::string& PkgName() const { return pkg_; }
  // Go's %T text: "*models.DefRequest", "[]string", "map[string]interface {}".
  const std::string& String() const;
  size_t Size() const { return size_; }
  // The value is stored as the C++ bool, integer or floating type its kind
  // and size name (not a wrapper such as time.Duration's), or is
  // std::string itself, so codecs may read and write it directly.
  bool PlainScalar() const { return plain_scalar_; }

  // The plan a codec cached for this type, or null.
  const void* CachedPlan(PlanSlot s) const {
    return plans_[size_t(s)].load(std::memory_order_acquire);
  }
  // Publishes a codec's plan; the codec makes sure only one is built.
  void SetCachedPlan(PlanSlot s, const void* plan) const {
    plans_[size_t(s)].store(plan, std::memory_order_release);
  }

  // Element type of a slice, array, map or pointer; the array's length.
  const TypeInfo& Elem() const { return elem_fn_(); }
  const TypeInfo& Key() const { return key_fn_(); }
  size_t ArrayLen() const { return array_len_; }

  const std::vector<Field>& Fields() const { return fields_; }
  const Field* FieldByName(std::string_view name) const;

  const Methods& methods() const { return methods_; }
  // The non-overloaded member function of that name, if the type has one.
  const Method& MethodByName(MethodName m) const { return named_methods_[size_t(m)]; }
  const TypeOps& ops() const { return ops_; }

  // A fresh zero value of this type.
  std::shared_ptr<void> New() const { return ops_.make(); }
  void Copy(void* dst, const void* src) const { ops_.copy(dst, src); }

  // Go's reflect.Value.IsZero, or the type's own IsZero method.
  bool IsZero(const void* v) const;
  // encoding/json's notion of empty for omitempty: false, 0, "", a nil
  // pointer or interface, and a slice, map or array of length 0.
  bool IsEmpty(const void* v) const;

  // Scalars of the matching kinds.
  bool GetBool(const void* v) const { return ops_.get_bool(v); }
  void SetBool(void* v, bool b) const { ops_.set_bool(v, b); }
  int64_t GetInt(const void* v) const { return ops_.get_int(v); }
  void SetInt(void* v, int64_t i) const { ops_.set_int(v, i); }
  uint64_t GetUint(const void* v) const { return ops_.get_uint(v); }
  void SetUint(void* v, uint64_t u) const { ops_.set_uint(v, u); }
  double GetFloat(const void* v) const { return ops_.get_float(v); }
  void SetFloat(void* v, double f) const { ops_.set_float(v, f); }
  std::string& Str(void* v) const { return *ops_.string_ref(v); }
  const std::string& Str(const void* v) const { return *ops_.string_ref(const_cast<void*>(v)); }
  Bytes& BytesOf(void* v) const { return *static_cast<Bytes*>(v); }
  const Bytes& BytesOf(const void* v) const { return *static_cast<const Bytes*>(v); }
  base::Time& TimeOf(void* v) const { return *static_cast<base::Time*>(v); }
  const base::Time& TimeOf(const void* v) const { return *static_cast<const base::Time*>(v); }
  Dynamic& DynamicOf(void* v) const { return *static_cast<Dynamic*>(v); }
  const Dynamic& DynamicOf(const void* v) const { return *static_cast<const Dynamic*>(v); }

  // Slices, arrays and maps: the length; arrays report their fixed length.
  size_t Len(const void* v) const { return ops_.len(v); }
  // Slices, maps, pointers, bytes.
  bool IsNil(const void* v) const { return ops_.is_nil(v); }
  void SetNil(void* v) const { ops_.set_nil(v); }
  // Slices, maps, bytes: empty and non-nil.
  void MakeEmpty(void* v) const { ops_.make_empty(v); }
  // Slices: new length (new elements are zero); the slice becomes non-nil.
  void Resize(void* v, size_t n) const { ops_.resize(v, n); }
  // Slices and arrays: the address of element i.
  void* Index(void* v, size_t i) const { return ops_.index(v, i); }
  const void* Index(const void* v, size_t i) const { return ops_.index(const_cast<void*>(v), i); }
  // Maps: calls f(const void* key, const void* value) in key order.
  template <class F>
  void MapRange(const void* v, F&& f) const {
    ops_.map_range(v, &f, [](void* ctx, const void* k, const void* val) {
      (*static_cast<std::remove_reference_t<F>*>(ctx))(k, val);
    });
  }
  // Maps: inserts key (moved from) or finds it; returns the value's address.
  void* MapInsert(void* v, void* key) const { return ops_.map_insert(v, key); }
  // Pointers: the pointee or null; Allocate points at a fresh zero value.
  void* Pointee(const void* v) const { return ops_.pointee(v); }
  void* Allocate(void* v) const { return ops_.allocate(v); }

  // Filled by the description templates only.
  Kind kind_ = Kind::kInvalid;
  std::string name_;
  std::string pkg_;
  size_t size_ = 0;
  size_t array_len_ = 0;
  bool plain_scalar_ = false;
  TypeFn elem_fn_ = nullptr;
  TypeFn key_fn_ = nullptr;
  std::vector<Field> fields_;
  Methods methods_;
  Method named_methods_[size_t(MethodName::kCount)] = {};
  TypeOps ops_;

 private:
  mutable std::atomic<const void*> plans_[size_t(PlanSlot::kCount)] = {};
  mutable std::once_flag string_once_;
  mutable std::string string_;
};

}  // namespace norq::reflect
