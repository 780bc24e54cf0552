// LocalType: how values of one described C++ type travel in the stream.
//
// Pointers are transparent in the format: *T, **T and T share one wire type,
// a nil pointer field is simply not sent, and a received value is stored
// through as many pointers as the local type has, allocating them. A
// LocalType therefore records the type with its pointers stripped (the base),
// the number stripped, the wire category of the base, and for a record the
// fields that travel (the exported ones), in declaration order; their index
// in that list is their field number on the wire.
//
// LocalTypes are made once per TypeInfo and live for the process.
//
// Thread-safety: Of may be called from any thread; LocalTypes are immutable
// apart from the lazily resolved links, which are atomic.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "base/error.h"
#include "encoding/gob/type_id.h"
#include "reflect/type_info.h"

namespace norq::encoding::gob {

enum class Category : uint8_t {
  kBool,
  kInt,
  kUint,
  kFloat,
  kString,
  kBytes,  // []byte and []uint8
  kSlice,
  kArray,
  kMap,
  kStruct,
  kInterface,
  kTime,         // time.Time, sent through its GobEncode form
  kGobEncoder,   // a type with GobEncode/GobDecode
  kBinary,       // a type with MarshalBinary/UnmarshalBinary
  kUnsupported,  // kinds that cannot travel
};

class LocalType;

struct LocalField {
  std::string name;
  size_t offset = 0;
  const reflect::TypeInfo* type = nullptr;

  const LocalType& Local() const;

 private:
  mutable std::atomic<const LocalType*> local_{nullptr};
};

class LocalType {
 public:
  static const LocalType& Of(const reflect::TypeInfo& type);

  const reflect::TypeInfo& Type() const { return *type_; }
  const reflect::TypeInfo& Base() const { return *base_; }
  int Indirections() const { return indir_; }
  Category category() const { return category_; }
  // Records: the fields that travel.
  const std::vector<LocalField>& Fields() const { return fields_; }
  // Slices, arrays and maps.
  const LocalType& Elem() const;
  const LocalType& Key() const;

  // The fixed wire id of a basic category, 0 for the others.
  TypeId BasicId() const;
  // Whether the category travels as a wireType description of its own.
  bool NeedsDefinition() const;

  // The base value behind v (a value of Type()), or null when a pointer on
  // the way is nil.
  const void* Deref(const void* v) const;
  // The base value behind v, allocating nil pointers on the way.
  void* DerefAlloc(void* v) const;

  LocalType(const LocalType&) = delete;
  LocalType& operator=(const LocalType&) = delete;

 private:
  explicit LocalType(const reflect::TypeInfo& type);

  const reflect::TypeInfo* type_;
  const reflect::TypeInfo* base_;
  int indir_ = 0;
  Category category_ = Category::kUnsupported;
  std::vector<LocalField> fields_;
  mutable std::atomic<const LocalType*> elem_{nullptr};
  mutable std::atomic<const LocalType*> key_{nullptr};
};

}  // namespace norq::encoding::gob
