// The MySQL catalogue queries behind the dialect migrator's replacements
// (CurrentDatabase, GetTables, ColumnTypes, and the index and column
// definitions that renames restate on servers without RENAME INDEX or
// RENAME COLUMN), in the connection's current
// database, every name a bind variable. MariaDB's spellings of defaults
// (NULL as the text NULL, texts in quotes) are read back to the value.
//
// Thread-safety: plain functions; the pool's own rules apply.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "dialect/catalogue.h"
#include "velmar/conn_pool.h"

namespace norq::dialect::mysql {

base::Error CurrentDatabase(const base::Context& ctx, velmar::ConnPool& pool, std::string* out);
base::Error GetTables(const base::Context& ctx, velmar::ConnPool& pool,
                      std::vector<std::string>* out);
base::Error ColumnTypes(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
                        std::vector<CatalogueColumn>* out);

// One column of an index, in the index's order.
struct CatalogueIndexColumn {
  std::string Column;
  // The indexed prefix length; none for the whole column.
  std::optional<int64_t> SubPart;
  bool Unique = false;
  // BTREE, HASH, FULLTEXT or SPATIAL.
  std::string Type;
};
// The columns of index on table; empty when there is no such index.
base::Error IndexColumns(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
                         std::string_view index, std::vector<CatalogueIndexColumn>* out);

// The definition of column as the server states it in SHOW CREATE TABLE
// (the text after the column's name: type, nullability, default, extra,
// comment); empty when the table has no such column.
base::Error ColumnDefinition(const base::Context& ctx, velmar::ConnPool& pool,
                             std::string_view table, std::string_view column, std::string* out);

// A column default as information_schema reports it, as the value it
// stands for; none for a default of NULL.
std::optional<std::string> NormaliseDefault(std::optional<std::string> reported);

}  // namespace norq::dialect::mysql
