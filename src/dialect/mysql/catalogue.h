// The MySQL catalogue queries behind the dialect migrator's replacements
// (CurrentDatabase, GetTables, ColumnTypes), in the connection's current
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

// A column default as information_schema reports it, as the value it
// stands for; none for a default of NULL.
std::optional<std::string> NormaliseDefault(std::optional<std::string> reported);

}  // namespace norq::dialect::mysql
