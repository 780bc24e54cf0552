/*
 * Turns a query document into a statement of the ORM. Control starts in translateQuery, which
 * walks the document's keys: "$or" goes to Or, operator documents go to Operators, and plain
 * equalities are collected and added together after the walk. While Operators adds the conditions
 * of the shard field, Bound notes its time limits, so the walk must end before the day tables can
 * be chosen. CatalogTables then lists candidate names, shardTables keeps the exact ones, and their
 * union replaces the statement's table. Paging and sorting come last.
 */
#include "persistent/internal/driver/postgres/query_translate.h"

#include <limits>
#include <optional>

#include "base/gofmt.h"
#include "base/time.h"
#include "persistent/internal/driver/postgres/postgres_driver.h"
#include "persistent/internal/driver/postgres/query_values.h"
#include "persistent/model/object_id.h"
#include "sql/rows.h"
#include "velmar/db.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

namespace clause = velmar::clause;

// These keys steer the statement and are not columns; without this test each would become an
// equality condition. "_id" is absent on purpose of the walk: it does name a column.
bool IsReserved(const std::string& key) {
  return key == "_collection" || key == "_date_sharding" || key == "_limit" || key == "_offset" ||
         key == "_count" || key == "_sort";
}

// A positive paging number as the ORM's int; beyond its range it stays
// the largest int rather than wrapping to a negative one.
int ClampInt(reflect::GoInt n) {
  // Only the upper end is tested, because both callers pass numbers above zero. 1 << 40 becomes
  // 2147483647.
  return n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                             : static_cast<int>(n);
}

// The bounds of the shard field, read while its conditions are added.
struct ShardBounds {
  // Set by "$gte" or "$gt"; empty means the query gave no lower limit.
  std::optional<base::Time> lower;
  std::optional<base::Time> upper;
};

// Strict and inclusive operators give the same bound, since it only picks whole days; the exact
// comparison still goes into the WHERE clause. With "$lt" at midnight of 2 February, that day's
// table is read and the condition drops its rows.
base::Error Bound(const std::string& field, const std::string& op, const reflect::Dynamic& operand,
                  ShardBounds* b) {
  const bool lower = op == "$gte" || op == "$gt";
  // Other operators, such as "$ne", set no bound and are no error.
  if (!lower && op != "$lte" && op != "$lt") return {};
  const auto* t = operand.As<base::Time>();
  if (t == nullptr) return base::Errorf("date sharding bound %s of %s must be a time", op, field);
  (lower ? b->lower : b->upper) = *t;
  return {};
}

// The "$or" group: each document the AND of its columns equal to the text
// forms of their values, the documents ORed.
velmar::DBPtr Or(velmar::DBPtr stmt, const reflect::Dynamic& value, base::Error* err) {
  std::vector<reflect::Dynamic> docs;
  // A value that is not a list leaves the statement as it is, without an error.
  if (!listElements(value, &docs)) return stmt;
  std::vector<std::string> alternatives;
  clause::List args;
  for (const reflect::Dynamic& d : docs) {
    const Document* doc = asDocument(d);
    // An empty document would put an empty alternative into the group and break the SQL.
    if (doc == nullptr || doc->empty()) continue;
    std::string conj;
    for (const auto& [key, v] : *doc) {
      std::string col;
      // The column name becomes part of the SQL text, so it must pass the identifier rule; only
      // the value is bound.
      if ((*err = sanitizeIdentifier(idColumn(key), &col))) return stmt;
      conj += (conj.empty() ? "" : " AND ") + col + " = ?";
      // Arguments are pushed in the order their placeholders are written, which is what pairs them
      // up.
      args.push_back(clause::Value(reflect::Dynamic::Of(valueText(v))));
    }
    // {a: 1, b: 2} and {c: 3} give ("a" = ? AND "b" = ?) OR "c" = ? with the texts 1, 2 and 3.
    alternatives.push_back(doc->size() > 1 ? "(" + conj + ")" : conj);
  }
  if (alternatives.empty()) return stmt;
  std::string group;
  for (const std::string& a : alternatives) group += (group.empty() ? "" : " OR ") + a;
  return stmt->Where("(" + group + ")", std::move(args));
}

// The conditions of one operator document on the column named by key.
velmar::DBPtr Operators(velmar::DBPtr stmt, const std::string& key, const Document& ops,
                        ShardBounds* bounds, base::Error* err) {
  std::string col;
  // A dotted key is refused here, while a plain equality on the same key has its dots turned into
  // underscores.
  if ((*err = sanitizeIdentifier(idColumn(key), &col))) return stmt;
  static const std::pair<const char*, const char*> kComparisons[] = {
      {"$lt", " < ?"}, {"$lte", " <= ?"}, {"$gt", " > ?"}, {"$gte", " >= ?"}};
  // The conditions are chained with AND. An operator that no branch names, such as "$regex", adds
  // nothing.
  for (const auto& [op, operand] : ops) {
    if (bounds != nullptr && (*err = Bound(key, op, operand, bounds))) return stmt;
    bool compared = false;
    for (const auto& [name, sql] : kComparisons) {
      if (op == name) {
        // The operand keeps its own type, so 18 is compared as a number; "$in" and "$or" bind text
        // instead.
        stmt = stmt->Where(col + sql, {clause::Value(operand)});
        compared = true;
      }
    }
    if (compared) continue;
    if (op == "$ne") {
      // Rows where the column is NULL do not match, because NOT of NULL is still NULL in SQL.
      stmt = stmt->Where("NOT (" + col + " = ?)", {clause::Value(operand)});
    } else if (op == "$in") {
      std::vector<reflect::Dynamic> items;
      if (!listElements(operand, &items)) {
        *err = base::Errorf("$in operand for %s must be a list", key);
        return stmt;
      }
      // An empty list is allowed: it is rendered as IN (NULL), which matches no row.
      clause::List texts;
      for (const reflect::Dynamic& item : items) {
        texts.push_back(clause::Value(reflect::Dynamic::Of(valueText(item))));
      }
      stmt = stmt->Where(col + " IN ?", {clause::Value(std::move(texts))});
    } else if (op == "$i" || op == "$text") {
      const auto* s = operand.As<std::string>();
      if (s == nullptr) {
        *err = base::Errorf("%s operand for %s must be text", op, key);
        return stmt;
      }
      // Empty text means no filter, as it does for plain equality.
      if (s->empty()) continue;
      // Both sides are lowered by the server, so letters outside ASCII
      // fold the same way on each.
      if (op == "$i") {
        stmt = stmt->Where("LOWER(" + col + ") = LOWER(?)", {clause::Value(*s)});
      } else {
        // The operand b_c% becomes %b\_c\%%: the outer signs are wildcards, the escaped ones are
        // literal.
        stmt = stmt->Where("LOWER(" + col + ") LIKE LOWER(?) ESCAPE '\\'",
                           {clause::Value("%" + escapeLike(*s) + "%")});
      }
    }
  }
  return stmt;
}

// The catalogue names that may be day tables of base.
base::Error CatalogTables(const velmar::DBPtr& handle, const std::string& base,
                          std::vector<std::string>* out) {
  if (!handle) return ErrorSessionClosed;
  // The tables of the connection's own schema: the union names them
  // unqualified, so they resolve through the search path as every other
  // statement of the driver does.
  std::shared_ptr<sql::Rows> rows;
  // The pattern is wider than needed: after the escaped base, "_" stands for one character and "%"
  // for the rest. shardTables does the exact selection.
  base::Error err = handle
                        ->Raw(
                            "SELECT tablename FROM pg_tables WHERE schemaname = current_schema() "
                            "AND tablename LIKE ?",
                            {clause::Value(escapeLike(base) + "_%")})
                        ->Rows(&rows);
  if (err) return base::Errorf("failed to get sharded tables: %w", err);
  if (!rows) return base::New("failed to get sharded tables: no result");
  // Names are gathered locally and handed over only after the loop ended without error, so the
  // caller gets no partial list.
  std::vector<std::string> names;
  while (rows->Next()) {
    std::string name;
    if (base::Error e = rows->Scan(&name)) {
      (void)rows->Close();
      return base::Errorf("failed to scan table name: %w", e);
    }
    names.push_back(std::move(name));
  }
  base::Error iter = rows->Err();
  (void)rows->Close();
  if (iter) return base::Errorf("error iterating table names: %w", iter);
  *out = std::move(names);
  return {};
}

}  // namespace

std::string escapeLike(std::string_view s) {
  std::string out;
  for (char c : s) {
    // The backslash is escaped too; otherwise one in the input would change the meaning of the
    // character after it.
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> shardTables(const std::vector<std::string>& names, const std::string& base,
                                     const std::string& lowerDay, const std::string& upperDay) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    // Nine is one separator plus eight digits. The separator itself is not compared, so for base t
    // both t_20240201 and tx20240201 pass.
    if (name.size() != base.size() + 9 || name.compare(0, base.size(), base) != 0) continue;
    const std::string day = name.substr(name.size() - 8);
    if (day.find_first_not_of("0123456789") != std::string::npos) continue;
    // Eight-digit days of equal length sort as text in date order, so no parsing is needed.
    if (day < lowerDay || day > upperDay) continue;
    out.push_back(name);
  }
  return out;
}

base::Error driver::translateQuery(velmar::DBPtr stmt, const DBM& q, const model::DBObject& result,
                                   velmar::DBPtr* out) const {
  if (!stmt) return ErrorSessionClosed;
  const std::string* shardField = nullptr;
  // Without options or with TableSharding off, the shard key is ignored and the statement keeps
  // its table.
  if (const reflect::Dynamic* f = q.Get("_date_sharding"); f && options && TableSharding) {
    shardField = f->As<std::string>();
  }
  ShardBounds bounds;
  // Keys that map to the same column, such as meta.org and meta_org, share one entry, and the one
  // visited last stays.
  reflect::Dynamic::Object equal;
  base::Error err;
  for (const auto& [key, value] : q) {
    if (IsReserved(key)) continue;
    if (const auto* s = value.As<std::string>(); s && s->empty()) continue;
    if (const auto* id = value.As<model::ObjectID>()) {
      equal[idColumn(key)] = reflect::Dynamic::Of(id->Hex());
    } else if (key == "$or") {
      stmt = Or(stmt, value, &err);
    } else if (const Document* ops = asDocument(value)) {
      // The key is compared as written in the query, before idColumn maps it.
      ShardBounds* b = shardField != nullptr && key == *shardField ? &bounds : nullptr;
      stmt = Operators(stmt, key, *ops, b, &err);
    } else {
      std::string column = idColumn(key);
      for (char& c : column) {
        if (c == '.') c = '_';
      }
      // The value keeps its type: nil is rendered as IS NULL and a list as IN.
      equal[column] = value;
    }
    if (err) return err;
  }
  if (!equal.empty()) stmt = stmt->Where(reflect::Dynamic::Of(std::move(equal)));
  // The test is for a boolean being present, not for its value, so false selects the count as
  // well.
  if (const reflect::Dynamic* c = q.Get("_count"); c && c->As<bool>()) {
    stmt = stmt->Select("count(1) as cnt");
  }

  if (shardField != nullptr) {
    // This also refuses a query that names a shard field but sets no condition on it.
    if (!bounds.lower || !bounds.upper) {
      return base::New("date sharding requires both gte and lte date dimensions");
    }
    const std::string base = result.IsNil() ? "" : result.TableName();
    if (!base.empty()) {
      std::vector<std::string> names;
      if ((err = CatalogTables(db(), base, &names))) return err;
      std::vector<std::string> days = shardTables(names, base, bounds.lower->Format("20060102"),
                                                  bounds.upper->Format("20060102"));
      // With no day table in range the statement stays on its original table.
      if (!days.empty()) {
        std::string from;
        for (const std::string& t : days) {
          // Two days give SELECT * FROM "t_20240131" UNION ALL SELECT * FROM "t_20240201". UNION
          // ALL keeps equal rows from different days.
          from +=
              (from.empty() ? "SELECT * FROM " : " UNION ALL SELECT * FROM ") + quoteCatalogName(t);
        }
        stmt = stmt->Table("(" + from + ") AS base");
      }
    }
  }

  if (const reflect::Dynamic* l = q.Get("_limit")) {
    // A sized integer such as int64_t, zero or a negative number sets no limit; the offset follows
    // the same rule.
    if (const auto* n = asPlainInt(*l); n && *n > 0) stmt = stmt->Limit(ClampInt(*n));
  }
  if (const reflect::Dynamic* o = q.Get("_offset")) {
    if (const auto* n = asPlainInt(*o); n && *n > 0) stmt = stmt->Offset(ClampInt(*n));
  }
  if (const reflect::Dynamic* s = q.Get("_sort")) {
    if (const auto* text = s->As<std::string>(); text && !text->empty()) {
      const bool desc = (*text)[0] == '-';
      std::string col;
      // The name enters the SQL text, so exactly one column is accepted; "-_id" gives "id" DESC.
      if ((err = sanitizeIdentifier(idColumn(desc ? text->substr(1) : *text), &col))) return err;
      stmt = stmt->Order(clause::Value(desc ? col + " DESC" : col));
    }
  }
  *out = std::move(stmt);
  return {};
}

}  // namespace norq::persistent::internal::driver::postgres
