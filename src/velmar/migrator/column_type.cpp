/*
 * Answers questions about a column from two sources. A value set by the dialect wins; for the type
 * name, decimal size, length, name and nullability, the query's column description is the
 * fallback, while the remaining accessors have no fallback.
 */
#include "velmar/migrator/column_type.h"

namespace norq::velmar::migrator {
namespace {

// Returns false and leaves *out untouched when the value is unset. A null out is allowed and
// merely asks whether a value exists.
template <class T>
bool Take(const std::optional<T>& v, T* out) {
  if (!v) return false;
  if (out) *out = *v;
  return true;
}

}  // namespace

bool ColumnType::AutoIncrement(bool* out) const { return Take(AutoIncrementValue, out); }

bool ColumnType::FullColumnType(std::string* out) const { return Take(ColumnTypeValue, out); }

bool ColumnType::Comment(std::string* out) const { return Take(CommentValue, out); }

std::string ColumnType::DatabaseTypeName() const {
  if (DataTypeValue) return *DataTypeValue;
  return SQLColumnType ? SQLColumnType->DatabaseTypeName() : std::string();
}

bool ColumnType::DecimalSize(int64_t* precision, int64_t* scale) const {
  // The precision decides which source is used for both numbers: a precision of 10 with no scale
  // gives 10 and 0, without consulting the description for the scale.
  if (DecimalSizeValue) {
    if (precision) *precision = *DecimalSizeValue;
    if (scale) *scale = ScaleValue.value_or(0);
    return true;
  }
  int64_t p = 0, s = 0;
  if (!SQLColumnType || !SQLColumnType->DecimalSize(&p, &s)) return false;
  if (precision) *precision = p;
  if (scale) *scale = s;
  return true;
}

bool ColumnType::DefaultValue(std::string* out) const { return Take(DefaultValueValue, out); }

bool ColumnType::Length(int64_t* out) const {
  if (LengthValue) {
    if (out) *out = *LengthValue;
    return true;
  }
  // Unlike Take, this fallback writes *out even when the answer is false, so the caller then sees
  // 0.
  int64_t n = 0;
  bool ok = SQLColumnType && SQLColumnType->Length(&n);
  if (out) *out = n;
  return ok;
}

std::string ColumnType::Name() const {
  if (NameValue) return *NameValue;
  return SQLColumnType ? SQLColumnType->Name() : std::string();
}

bool ColumnType::Nullable(bool* out) const {
  if (NullableValue) {
    if (out) *out = *NullableValue;
    return true;
  }
  bool n = false;
  bool ok = SQLColumnType && SQLColumnType->Nullable(&n);
  if (out) *out = n;
  return ok;
}

bool ColumnType::PrimaryKey(bool* out) const { return Take(PrimaryKeyValue, out); }

const reflect::TypeInfo* ColumnType::ScanType() const { return ScanTypeValue; }

bool ColumnType::Unique(bool* out) const { return Take(UniqueValue, out); }

}  // namespace norq::velmar::migrator
