// What a dialect's catalogue queries report about a table's columns and
// indexes, for the migrator's ColumnTypes and GetIndexes.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norq::dialect {

struct CatalogueColumn {
  std::string Name;
  // The type's short name as the server spells it ("int8", "varchar",
  // "bigint"): what DatabaseTypeName reports.
  std::string DataType;
  // The full type ("character varying(100)", "bigint(20) unsigned").
  std::string ColumnType;
  bool Nullable = true;
  bool PrimaryKey = false;
  // Alone in a unique index or constraint.
  bool Unique = false;
  bool AutoIncrement = false;
  std::optional<int64_t> Length;
  std::optional<int64_t> Precision;
  std::optional<int64_t> Scale;
  std::optional<std::string> Default;
  std::optional<std::string> Comment;
};

struct CatalogueIndex {
  std::string Table;
  std::string Name;
  std::vector<std::string> Columns;  // in key order
  bool PrimaryKey = false;
  bool Unique = false;
  std::string Option;
};

}  // namespace norq::dialect
