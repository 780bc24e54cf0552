// The PostgreSQL catalogue queries behind the dialect migrator's
// replacements: they look in the connection's current schema (the first
// of its search_path) unless the table name is schema-qualified
// ("schema.table"), and take every name as a bind variable.
//
// Probes (Has*) answer false on any failure, as the migrator wants them.
//
// Thread-safety: plain functions; the pool's own rules apply.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "dialect/catalogue.h"
#include "velmar/conn_pool.h"

namespace norq::dialect::postgres {

base::Error CurrentDatabase(const base::Context& ctx, velmar::ConnPool& pool, std::string* out);
base::Error CurrentSchema(const base::Context& ctx, velmar::ConnPool& pool, std::string* out);
// The base tables of the current schema, by name.
base::Error GetTables(const base::Context& ctx, velmar::ConnPool& pool,
                      std::vector<std::string>* out);
bool HasTable(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table);
// HasTable with the failure of the lookup reported instead of read as
// false.
base::Error TableExists(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
                        bool* out);
bool HasColumn(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
               std::string_view column);
bool HasIndex(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
              std::string_view index);
bool HasConstraint(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
                   std::string_view constraint);
// The table's columns in their order.
base::Error ColumnTypes(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
                        std::vector<CatalogueColumn>* out);
// The table's indexes by name, each with its columns in key order.
base::Error GetIndexes(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
                       std::vector<CatalogueIndex>* out);

}  // namespace norq::dialect::postgres
