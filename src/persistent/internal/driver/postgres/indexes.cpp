// The driver's index operations: CreateIndex (with the TTL metadata
// table), GetIndexes and CleanIndexes, and the catalogue lookups behind
// them.
#include <map>
#include <utility>

#include "base/gofmt.h"
#include "persistent/internal/driver/postgres/index_name.h"
#include "persistent/internal/driver/postgres/orm_values.h"
#include "persistent/internal/driver/postgres/postgres_driver.h"
#include "persistent/internal/driver/postgres/query_values.h"
#include "sql/rows.h"
#include "velmar/db.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

using reflect::Dynamic;

// A key direction as an integer; false when it is not one.
bool directionInt(const Dynamic& v, int64_t* out) {
  // Tries the three integer types in turn. On false *out is left as it was, so callers set it
  // beforehand.
  if (const auto* i = v.As<reflect::GoInt>())
    *out = *i;
  else if (const auto* i64 = v.As<int64_t>())
    *out = *i64;
  else if (const auto* i32 = v.As<int32_t>())
    *out = *i32;
  else
    return false;
  return true;
}

// The direction's part of a derived index name: -1 gives "desc", zero and positive numbers give
// "asc", and text such as "2dsphere" is used as it stands. Other types count as ascending, as they
// do when CreateIndex builds the column list.
std::string directionWord(const Dynamic& v) {
  int64_t d = 0;
  if (directionInt(v, &d)) return d < 0 ? "desc" : "asc";
  if (const auto* s = v.As<std::string>()) return *s;
  return "asc";
}

// The primary key doubles as the conflict target of kStoreMetadata; changing one without the other
// makes PostgreSQL reject the upsert.
constexpr const char kCreateMetadata[] =
    "CREATE TABLE IF NOT EXISTS index_metadata ("
    "table_name TEXT NOT NULL, "
    "index_name TEXT NOT NULL, "
    "is_ttl BOOLEAN NOT NULL DEFAULT FALSE, "
    "ttl_seconds INTEGER, "
    "PRIMARY KEY (table_name, index_name))";

// An upsert, so a row already there for the same table and index takes the new TTL instead of
// failing on the primary key.
constexpr const char kStoreMetadata[] =
    "INSERT INTO index_metadata (table_name, index_name, is_ttl, ttl_seconds) "
    "VALUES (?, ?, TRUE, ?) ON CONFLICT (table_name, index_name) "
    "DO UPDATE SET is_ttl = TRUE, ttl_seconds = EXCLUDED.ttl_seconds";

}  // namespace

// The answer is scanned straight into *out through refTo; it is set to false first so that an
// early return leaves a defined value.
base::Error driver::tableExists(const Context& ctx, const std::string& name, bool* out) const {
  *out = false;
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  if (base::Error err = session(handle, ctx)
                            ->Raw("SELECT EXISTS (SELECT FROM information_schema.tables "
                                  "WHERE table_schema = current_schema() AND table_name = ?)",
                                  {name})
                            ->Scan(refTo(*out))
                            ->Error) {
    return base::Errorf("failed to check if table exists: %w", err);
  }
  return {};
}

// Expects the stored name that physicalIndexName gives, not the caller's. Errors come back
// unwrapped, and CreateIndex adds the context.
base::Error driver::indexExists(const Context& ctx, const std::string& table,
                                const std::string& index, bool* out) const {
  *out = false;
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  // Only this connection's schema: an index of the same name elsewhere is
  // not in the way.
  return session(handle, ctx)
      ->Raw(
          "SELECT EXISTS (SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() "
          "AND tablename = ? AND indexname = ?)",
          {table, index})
      ->Scan(refTo(*out))
      ->Error;
}

// Works in a fixed order: validate, derive the stored name, build the column list, check for an
// existing index, create it, and for a TTL index record its lifetime in index_metadata. Everything
// that can be refused without the database is refused before the first query.
base::Error driver::CreateIndex(const Context& ctx, DBObject row, const model::Index& index) {
  std::string table;
  if (base::Error err = validateDBAndTable(row, &table)) return err;
  std::string quoted_table;
  if (base::Error err = sanitizeIdentifier(table, &quoted_table)) {
    return base::Errorf("invalid table name: %w", err);
  }
  if (index.Keys.empty()) return ErrorIndexEmpty;
  if (index.IsTTLIndex && index.Keys.size() > 1) return ErrorIndexComposedTTL;

  std::string name = index.Name;
  // Without a given name, one is put together from columns and directions: keys {org_id: 1} and
  // {time: -1} give "org_id_asc_time_desc".
  if (name.empty()) {
    for (const DBM& key : index.Keys) {
      for (const auto& [column, direction] : key) {
        if (!name.empty()) name += "_";
        name += column + "_" + directionWord(direction);
      }
    }
  }
  // Checks the name before the table prefix is added, so the caller's own input is what gets
  // rejected. The quoted result is overwritten just below.
  std::string quoted_name;
  if (base::Error err = sanitizeIdentifier(name, &quoted_name)) {
    return base::Errorf("invalid index name: %w", err);
  }
  // Both parts have passed the identifier check by now, so the second sanitizeIdentifier call
  // serves only to quote the stored name, and its result is dropped.
  const std::string stored = physicalIndexName(table, name);
  (void)sanitizeIdentifier(stored, &quoted_name);

  // The access method holds for the whole index: a single "2dsphere" column turns it from BTREE to
  // GIST.
  std::string method = "BTREE";
  std::string items;
  for (const DBM& key : index.Keys) {
    for (const auto& [column, direction] : key) {
      std::string quoted_column;
      // Goes through the same idColumn mapping as the filter keys in buildWhereClause, so an index
      // and a query on one field name the same column.
      if (base::Error err = sanitizeIdentifier(idColumn(column), &quoted_column)) {
        return base::Errorf("invalid column name: %w", err);
      }
      if (!items.empty()) items += ", ";
      int64_t d = 0;
      const auto* text = direction.As<std::string>();
      // A number sets the order, with zero counting as ascending. A "2dsphere" column gets no
      // order word, because PostgreSQL's GiST method does not accept ASC or DESC. Any other value
      // falls back to ascending.
      if (directionInt(direction, &d)) {
        items += quoted_column + (d < 0 ? " DESC" : " ASC");
      } else if (text != nullptr && *text == "2dsphere") {
        items += quoted_column;
        method = "GIST";
      } else {
        items += quoted_column + " ASC";
      }
    }
  }

  bool exists = false;
  // Looks up the stored name: "by_time" on table t_org1 is searched for as "t_org1_by_time". This
  // lets a duplicate be reported as ErrorIndexAlreadyExist rather than as a wrapped database
  // error.
  if (base::Error err = indexExists(ctx, table, stored, &exists)) {
    return base::Errorf("failed to check index existence: %w", err);
  }
  if (exists) return ErrorIndexAlreadyExist;

  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  // CONCURRENTLY builds the index without blocking writes to the table. PostgreSQL refuses it
  // inside a transaction block, so this statement can't be moved into one.
  const std::string create = index.Background ? "CREATE INDEX CONCURRENTLY " : "CREATE INDEX ";
  // Identifiers can't be bound as parameters, so the statement is spliced together from pieces
  // that went through sanitizeIdentifier or are fixed words.
  if (base::Error err = session(handle, ctx)
                            ->Exec(create + quoted_name + " ON " + quoted_table + " USING " +
                                   method + " (" + items + ")")
                            ->Error) {
    return base::Errorf("failed to create index: %w", err);
  }
  if (!index.IsTTLIndex) return {};

  if (base::Error err = session(handle, ctx)->Exec(kCreateMetadata)->Error) {
    // Two processes creating the table at once: the loser's error stands
    // for a table that now exists.
    bool present = false;
    // to_regclass yields NULL for an unknown name instead of raising an error, so the probe
    // answers either way. If the table is absent, the error returned is that of the failed CREATE,
    // not of the probe.
    if (session(handle, ctx)
            ->Raw("SELECT to_regclass('index_metadata') IS NOT NULL")
            ->Scan(refTo(present))
            ->Error ||
        !present) {
      return base::Errorf("failed to create metadata table: %w", err);
    }
  }
  // The two names are stored in the form sanitizeIdentifier wrote, so whoever reads index_metadata
  // has to compare with that form.
  if (base::Error err = session(handle, ctx)
                            ->Exec(kStoreMetadata, {quoted_table, quoted_name, index.TTL})
                            ->Error) {
    return base::Errorf("failed to store TTL metadata: %w", err);
  }
  return {};
}

// Clears *out at the start, so it is empty after any failure. A missing table is reported as
// ErrorCollectionNotFound, which keeps it apart from a table that has no indexes.
base::Error driver::GetIndexes(const Context& ctx, DBObject row, std::vector<model::Index>* out) {
  out->clear();
  std::string table;
  if (base::Error err = validateDBAndTable(row, &table)) return err;
  bool exists = false;
  if (base::Error err = tableExists(ctx, table, &exists)) return err;
  if (!exists) return ErrorCollectionNotFound;
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;

  std::shared_ptr<sql::Rows> rows;
  // Yields one row per index column. ORDINALITY counts from 1 while indoption counts from 0, hence
  // k.ord - 1: the second column reads indoption[1]. The lowest bit marks descending order, so an
  // option of 3 gives -1 and 0 gives 1. Expression columns have attnum 0, match no row of
  // pg_attribute and drop out.
  base::Error err =
      session(handle, ctx)
          ->Raw(
              "SELECT ic.relname AS index_name, a.attname AS column_name, "
              "i.indisunique AS is_unique, am.amname AS index_type, "
              "CASE WHEN (i.indoption[k.ord - 1] & 1) = 1 THEN -1 ELSE 1 END AS direction, "
              "obj_description(ic.oid, 'pg_class') AS comment "
              "FROM pg_index i "
              "JOIN pg_class ic ON ic.oid = i.indexrelid "
              "JOIN pg_class tc ON tc.oid = i.indrelid "
              "JOIN pg_am am ON am.oid = ic.relam "
              "JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord) ON TRUE "
              "JOIN pg_attribute a ON a.attrelid = tc.oid AND a.attnum = k.attnum "
              "WHERE tc.relname = ? AND tc.relnamespace = current_schema()::regnamespace "
              "AND NOT i.indisprimary "
              "ORDER BY ic.relname, a.attnum",
              {table})
          ->Rows(&rows);
  // Collects the rows of one index under its name; the map also makes the result come out sorted
  // by name.
  std::map<std::string, model::Index> byName;
  while (!err && rows->Next()) {
    std::string index_name, column, type;
    bool unique = false;
    int64_t direction = 1;
    std::optional<std::string> comment;
    // Scan needs a destination for each selected column, though only name, column and direction go
    // into the result. The comment is optional because obj_description is NULL for an index
    // without one.
    err = rows->Scan(&index_name, &column, &unique, &type, &direction, &comment);
    if (err) break;
    model::Index& idx = byName[index_name];
    idx.Name = index_name;
    // Each column becomes a key document of its own, the shape CreateIndex accepts: a and b
    // descending give {a: 1} and {b: -1}.
    idx.Keys.push_back(DBM{{column, Dynamic::Of(reflect::GoInt(direction))}});
  }
  // Next returns false both at the end and on a failure, and only Err tells them apart. It is
  // skipped after an earlier error, when rows may not be set.
  if (!err) err = rows->Err();
  if (err) return base::Errorf("failed to query indexes: %w", err);
  for (auto& [name, idx] : byName) out->push_back(std::move(idx));
  return {};
}

// Drops the table's indexes in one transaction, so a failure on one of them leaves them all in
// place. Primary keys and indexes that back a constraint are kept.
base::Error driver::CleanIndexes(const Context& ctx, DBObject row) {
  std::string table;
  if (base::Error err = validateDBAndTable(row, &table)) return err;
  bool exists = false;
  if (base::Error err = tableExists(ctx, table, &exists)) return err;
  if (!exists) return ErrorCollectionNotFound;
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;

  std::vector<std::string> names;
  std::shared_ptr<sql::Rows> rows;
  // PostgreSQL refuses DROP INDEX on an index that a constraint depends on; without the NOT EXISTS
  // filter one such index would fail the whole transaction.
  base::Error err =
      session(handle, ctx)
          ->Raw(
              "SELECT ic.relname FROM pg_index i "
              "JOIN pg_class ic ON ic.oid = i.indexrelid "
              "JOIN pg_class tc ON tc.oid = i.indrelid "
              "WHERE tc.relname = ? AND tc.relnamespace = current_schema()::regnamespace "
              "AND NOT i.indisprimary "
              "AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = i.indexrelid) "
              "ORDER BY ic.relname",
              {table})
          ->Rows(&rows);
  // The names are read to the end before the transaction begins, so no drop runs while the
  // catalogue query is still being read.
  while (!err && rows->Next()) {
    std::string name;
    err = rows->Scan(&name);
    if (!err) names.push_back(std::move(name));
  }
  if (!err) err = rows->Err();
  if (err) return base::Errorf("failed to query indexes: %w", err);
  if (names.empty()) return {};

  velmar::DBPtr tx = session(handle, ctx)->Begin();
  if (tx->Error) return base::Errorf("failed to begin transaction: %w", tx->Error);
  for (const std::string& name : names) {
    // IF EXISTS lets an index pass that was dropped by someone else since the listing. The name
    // comes from the catalogue rather than from a caller, and is quoted by quoteCatalogName.
    if (base::Error derr = tx->Exec("DROP INDEX IF EXISTS " + quoteCatalogName(name))->Error) {
      (void)tx->Rollback();
      return base::Errorf("failed to drop index %s: %w", name, derr);
    }
  }
  if (base::Error cerr = tx->Commit()->Error) {
    return base::Errorf("failed to commit transaction: %w", cerr);
  }
  return {};
}

}  // namespace norq::persistent::internal::driver::postgres
