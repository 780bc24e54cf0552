// ColumnType: one column as the database reports it, either from the
// column descriptions of a query's result (SQLColumnType) or from a
// dialect's catalogue, which fills the nullable values that take
// precedence over the description.
//
// Thread-safety: a plain value, immutable once made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sql/rows.h"
#include "velmar/migrator.h"

namespace norq::velmar::migrator {

class ColumnType : public velmar::ColumnType {
 public:
  std::optional<sql::ColumnType> SQLColumnType;
  std::optional<std::string> NameValue;
  std::optional<std::string> DataTypeValue;
  std::optional<std::string> ColumnTypeValue;
  std::optional<bool> PrimaryKeyValue;
  std::optional<bool> UniqueValue;
  std::optional<bool> AutoIncrementValue;
  std::optional<int64_t> LengthValue;
  std::optional<int64_t> DecimalSizeValue;
  std::optional<int64_t> ScaleValue;
  std::optional<bool> NullableValue;
  const reflect::TypeInfo* ScanTypeValue = nullptr;
  std::optional<std::string> CommentValue;
  std::optional<std::string> DefaultValueValue;

  bool AutoIncrement(bool* out) const override;
  bool FullColumnType(std::string* out) const override;
  bool Comment(std::string* out) const override;
  std::string DatabaseTypeName() const override;
  bool DecimalSize(int64_t* precision, int64_t* scale) const override;
  bool DefaultValue(std::string* out) const override;
  bool Length(int64_t* out) const override;
  std::string Name() const override;
  bool Nullable(bool* out) const override;
  bool PrimaryKey(bool* out) const override;
  const reflect::TypeInfo* ScanType() const override;
  bool Unique(bool* out) const override;
};

}  // namespace norq::velmar::migrator
