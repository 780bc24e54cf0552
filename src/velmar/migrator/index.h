// Index: one index as a dialect's catalogue reports it.
//
// Thread-safety: a plain value, immutable once made.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velmar/migrator.h"

namespace norq::velmar::migrator {

class Index : public velmar::Index {
 public:
  std::string TableName;
  std::string NameValue;
  std::vector<std::string> ColumnList;
  // Unset means the catalogue did not say, which differs from a known false.
  std::optional<bool> PrimaryKeyValue;
  std::optional<bool> UniqueValue;
  std::string OptionValue;

  std::vector<std::string> Columns() const override { return ColumnList; }
  std::string Name() const override { return NameValue; }
  std::string Option() const override { return OptionValue; }
  // The result tells whether the fact is known, and out, which may be null, receives the value. An
  // unknown fact returns false and writes false, while a known false returns true and writes
  // false, so test the result first.
  bool PrimaryKey(bool* out) const override {
    if (out) *out = PrimaryKeyValue.value_or(false);
    return PrimaryKeyValue.has_value();
  }
  std::string Table() const override { return TableName; }
  bool Unique(bool* out) const override {
    if (out) *out = UniqueValue.value_or(false);
    return UniqueValue.has_value();
  }
};

}  // namespace norq::velmar::migrator
