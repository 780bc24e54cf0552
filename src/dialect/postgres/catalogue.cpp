/*
 * Answers questions about tables, columns, indexes and constraints from information_schema and the
 * pg_ catalogues. A lookup by table name first splits the name, which may put a schema into the
 * argument list, then adds the other names while the query text is put together, so placeholders
 * and arguments grow in step. The yes/no probes count matching rows. The listing functions empty
 * the caller's vector once the query has run and fill it row by row, so after a failure partway it
 * holds the rows read so far.
 */
#include "dialect/postgres/catalogue.h"

#include <map>

namespace norq::dialect::postgres {
namespace {

// The schema condition and the table name of a possibly qualified name;
// the schema's text goes in as the next bind variable.
struct Target {
  std::string schema_sql;  // "CURRENT_SCHEMA()" or "$n"
  std::string table;
};

// app.users puts app into args and gives $1 and users; plain users leaves args alone, so the next
// variable is $1. The split is at the first dot: a.b.c means table b.c in schema a.
Target Resolve(std::string_view name, std::vector<sql::Value>* args) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {"CURRENT_SCHEMA()", std::string(name)};
  args->emplace_back(std::string(name.substr(0, dot)));
  return {"$" + std::to_string(args->size()), std::string(name.substr(dot + 1))};
}

// The number returned is that of the slot just filled. C++ does not fix which operand of + is
// evaluated first, so in a query with two Next calls either may run first; text and arguments
// still match.
std::string Next(std::vector<sql::Value>* args, std::string_view v) {
  args->emplace_back(std::string(v));
  return "$" + std::to_string(args->size());
}

bool Positive(const base::Context& ctx, velmar::ConnPool& pool, const std::string& query,
              const std::vector<sql::Value>& args) {
  int64_t n = 0;
  // An Error tests true on failure, so a failed lookup reads as not found.
  if (pool.QueryRowContext(ctx, query, args).Scan(&n)) return false;
  return n > 0;
}

}  // namespace

base::Error CurrentDatabase(const base::Context& ctx, velmar::ConnPool& pool, std::string* out) {
  return pool.QueryRowContext(ctx, "SELECT CURRENT_DATABASE()", {}).Scan(out);
}

base::Error CurrentSchema(const base::Context& ctx, velmar::ConnPool& pool, std::string* out) {
  return pool.QueryRowContext(ctx, "SELECT CURRENT_SCHEMA()", {}).Scan(out);
}

base::Error GetTables(const base::Context& ctx, velmar::ConnPool& pool,
                      std::vector<std::string>* out) {
  sql::Rows rows;
  base::Error err = pool.QueryContext(
      ctx,
      "SELECT table_name FROM information_schema.tables WHERE table_schema = CURRENT_SCHEMA() "
      "AND table_type = $1 ORDER BY table_name",
      {"BASE TABLE"}, &rows);
  if (err) return err;
  // Cleared only now, so a failed query leaves the caller's vector as it was.
  out->clear();
  while (rows.Next()) {
    std::string name;
    if (base::Error e = rows.Scan(&name)) return e;
    out->push_back(std::move(name));
  }
  // Reports an error that ended the loop early; without it a cut-off list would pass for a
  // complete one.
  return rows.Err();
}

bool HasTable(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table) {
  bool found = false;
  // The left side of && runs first, so found is read after TableExists has set it, and a failure
  // yields false whatever found holds.
  return !TableExists(ctx, pool, table, &found) && found;
}

base::Error TableExists(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
                        bool* out) {
  std::vector<sql::Value> args;
  Target t = Resolve(table, &args);
  std::string q =
      "SELECT count(*) FROM information_schema.tables WHERE table_schema = " + t.schema_sql +
      " AND table_name = " + Next(&args, t.table) +
      " AND table_type = " + Next(&args, "BASE TABLE");
  int64_t n = 0;
  *out = false;
  // *out is already false here, so a failed lookup leaves no old answer behind.
  if (base::Error err = pool.QueryRowContext(ctx, q, args).Scan(&n)) return err;
  *out = n > 0;
  return {};
}

bool HasColumn(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
               std::string_view column) {
  std::vector<sql::Value> args;
  Target t = Resolve(table, &args);
  std::string q =
      "SELECT count(*) FROM information_schema.columns WHERE table_schema = " + t.schema_sql +
      " AND table_name = " + Next(&args, t.table) + " AND column_name = " + Next(&args, column);
  return Positive(ctx, pool, q, args);
}

// The index must belong to the given table; the same name on another table does not count.
bool HasIndex(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
              std::string_view index) {
  std::vector<sql::Value> args;
  Target t = Resolve(table, &args);
  std::string q = "SELECT count(*) FROM pg_indexes WHERE schemaname = " + t.schema_sql +
                  " AND tablename = " + Next(&args, t.table) +
                  " AND indexname = " + Next(&args, index);
  return Positive(ctx, pool, q, args);
}

bool HasConstraint(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
                   std::string_view constraint) {
  std::vector<sql::Value> args;
  Target t = Resolve(table, &args);
  std::string q =
      "SELECT count(*) FROM information_schema.table_constraints WHERE table_schema = " +
      t.schema_sql + " AND table_name = " + Next(&args, t.table) +
      " AND constraint_name = " + Next(&args, constraint);
  return Positive(ctx, pool, q, args);
}

// The sizes are unpacked from atttypmod, which carries an offset of 4: varchar(100) stores 104 and
// yields 100; numeric(10,2) stores 655366, and 655362 has 10 in its high half and 2 in its low 16
// bits. A type without a size stores -1 and gets NULL. Unique means a one-column unique index
// other than the primary key; AutoIncrement means an identity column or a nextval default. An
// unknown table gives an empty list and no error.
base::Error ColumnTypes(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
                        std::vector<CatalogueColumn>* out) {
  std::vector<sql::Value> args;
  Target t = Resolve(table, &args);
  // Lengths and numeric sizes come from the type modifier the way
  // information_schema derives them.
  std::string q =
      "SELECT a.attname, t.typname, format_type(a.atttypid, a.atttypmod), NOT a.attnotnull, "
      "EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisprimary AND "
      "a.attnum = ANY (i.indkey)), "
      "EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisunique AND NOT "
      "i.indisprimary AND i.indnatts = 1 AND i.indkey[0] = a.attnum), "
      "a.attidentity <> '' OR COALESCE(pg_get_expr(d.adbin, d.adrelid), '') LIKE 'nextval(%', "
      "CASE WHEN t.typname IN ('varchar', 'bpchar') AND a.atttypmod > 4 THEN a.atttypmod - 4 END, "
      "CASE WHEN t.typname = 'numeric' AND a.atttypmod > 4 THEN ((a.atttypmod - 4) >> 16) & 65535 "
      "END, "
      "CASE WHEN t.typname = 'numeric' AND a.atttypmod > 4 THEN (a.atttypmod - 4) & 65535 END, "
      "pg_get_expr(d.adbin, d.adrelid), col_description(a.attrelid, a.attnum) "
      "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
      "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_type t ON t.oid = a.atttypid "
      "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
      "WHERE n.nspname = " +
      t.schema_sql + " AND c.relname = " + Next(&args, t.table) +
      " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
  sql::Rows rows;
  if (base::Error err = pool.QueryContext(ctx, q, args, &rows)) return err;
  out->clear();
  while (rows.Next()) {
    CatalogueColumn c;
    // Scan fills by position, so this list and the SELECT list must change together.
    if (base::Error err = rows.Scan(&c.Name, &c.DataType, &c.ColumnType, &c.Nullable, &c.PrimaryKey,
                                    &c.Unique, &c.AutoIncrement, &c.Length, &c.Precision, &c.Scale,
                                    &c.Default, &c.Comment)) {
      return err;
    }
    out->push_back(std::move(c));
  }
  return rows.Err();
}

base::Error GetIndexes(const base::Context& ctx, velmar::ConnPool& pool, std::string_view table,
                       std::vector<CatalogueIndex>* out) {
  std::vector<sql::Value> args;
  Target t = Resolve(table, &args);
  std::string q =
      "SELECT ic.relname, ix.indisprimary, ix.indisunique, a.attname "
      "FROM pg_index ix JOIN pg_class tc ON tc.oid = ix.indrelid "
      "JOIN pg_class ic ON ic.oid = ix.indexrelid JOIN pg_namespace n ON n.oid = tc.relnamespace "
      "CROSS JOIN LATERAL unnest(ix.indkey) WITH ORDINALITY AS k(attnum, ord) "
      "JOIN pg_attribute a ON a.attrelid = ix.indrelid AND a.attnum = k.attnum "
      "WHERE n.nspname = " +
      t.schema_sql + " AND tc.relname = " + Next(&args, t.table) + " ORDER BY ic.relname, k.ord";
  sql::Rows rows;
  if (base::Error err = pool.QueryContext(ctx, q, args, &rows)) return err;
  out->clear();
  while (rows.Next()) {
    std::string name, column;
    bool primary = false, unique = false;
    if (base::Error err = rows.Scan(&name, &primary, &unique, &column)) return err;
    // Rows come one per index column, sorted by index name and key position, so a new name starts
    // a new entry. An index on (org, name) sends two rows: the first opens the entry with org, the
    // second adds name. Without that sorting an index could be split or its columns swapped.
    if (out->empty() || out->back().Name != name) {
      // The table is stored without its schema, even when the caller qualified it.
      out->push_back(CatalogueIndex{t.table, name, {}, primary, unique, ""});
    }
    out->back().Columns.push_back(std::move(column));
  }
  return rows.Err();
}

}  // namespace norq::dialect::postgres
