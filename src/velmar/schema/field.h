// Field: one mapped field of a model, with its column name, data type,
// permissions, key and default attributes, and the value operations by
// which every other part of the ORM reads and writes record values.
//
// Record values are passed as the address of a record of the field's
// schema's model type; the operations walk the field's position path.
//
// Thread-safety: made by the schema parser, then only read; the value
// operations may run on any number of threads, each on its own record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "reflect/struct_tag.h"
#include "reflect/type_info.h"
#include "velmar/clause/value.h"

namespace norq::velmar::schema {

struct Schema;

// A column's data type: a primitive below or a database type passed on.
using DataType = std::string;
inline const DataType Bool = "bool";
inline const DataType Int = "int";
inline const DataType Uint = "uint";
inline const DataType Float = "float";
inline const DataType String = "string";
inline const DataType Time = "time";
inline const DataType Bytes = "bytes";
inline const DataType RawJSON = "raw_json";

enum TimeType : int64_t {
  UnixSecond = 1,
  UnixMillisecond = 2,
  UnixNanosecond = 3,
};

// The description of one member as the model walks it: its position path
// from the schema's record (a negative entry -p-1 marks a pointer to an
// embedded record to follow).
struct StructField {
  std::string Name;
  std::string PkgPath;
  const reflect::TypeInfo* Type = nullptr;
  reflect::StructTag Tag;
  std::vector<int> Index;
  bool Anonymous = false;
};

using TagSettings = std::map<std::string, std::string>;

struct Field {
  std::string Name;
  std::string DBName;
  std::vector<std::string> BindNames;
  schema::DataType DataType;
  schema::DataType VELMARDataType;
  bool PrimaryKey = false;
  bool AutoIncrement = false;
  int64_t AutoIncrementIncrement = 1;
  bool Creatable = true;
  bool Updatable = true;
  bool Readable = true;
  bool HasDefaultValue = false;
  TimeType AutoCreateTime{};
  TimeType AutoUpdateTime{};
  std::string DefaultValue;
  clause::Value DefaultValueInterface;
  bool NotNull = false;
  bool Unique = false;
  std::string Comment;
  int Size = 0;
  int Precision = 0;
  int Scale = 0;
  const reflect::TypeInfo* FieldType = nullptr;
  const reflect::TypeInfo* IndirectFieldType = nullptr;
  schema::StructField StructField;
  reflect::StructTag Tag;
  schema::TagSettings TagSettings;
  schema::TagSettings JSONTagSettings;
  schema::Schema* Schema = nullptr;
  std::shared_ptr<schema::Schema> EmbeddedSchema;
  schema::Schema* OwnerSchema = nullptr;
  bool IgnoreMigration = false;

  // The field's storage inside the record, allocating embedded records
  // reached through nil pointers.
  void* ReflectValueOf(void* record) const;
  // The value to send to the database and whether it is its type's zero
  // value. A "raw_json" field gives its JSON text as text (so the server
  // types it from the column: text, json or jsonb) and is never zero; a
  // failed encoding gives nil bytes and err (when given) the failure.
  std::pair<clause::Value, bool> ValueOf(const void* record, base::Error* err = nullptr) const;
  // Stores a value from the database or the ORM, converted by the field's
  // declared kind.
  base::Error Set(void* record, const clause::Value& v) const;

  // Chosen once by the parser from the position path.
  enum class Access : uint8_t { kOne, kTwo, kWalk };
  Access access = Access::kWalk;
  size_t offset0 = 0;
  size_t offset1 = 0;
  // Each step of the position path: the member's offset, and for a
  // pointer to an embedded record its pointer type.
  struct Step {
    size_t offset;
    const reflect::TypeInfo* pointer;
  };
  std::vector<Step> path;
  // Installs the value operations; called once by the parser.
  void setupValuerAndSetter(const reflect::TypeInfo& model);
};

// The time type's description.
const reflect::TypeInfo& TimeReflectType();

}  // namespace norq::velmar::schema
