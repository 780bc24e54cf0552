/*
 * Turns aggregation stages into the text and bound arguments of one SELECT. Stage hands each stage
 * to its handler, which fills the clauses of a shared Translation, and
 * translateAggregationPipeline then writes those clauses in SQL's order. Conditions of several
 * $match stages are joined, while a later $sort, $limit, $skip or select list takes the place of
 * an earlier one. Names enter the text through sanitizeIdentifier; filter values and select
 * literals become ? marks, so arguments have to be gathered in the order their marks appear.
 */
#include "persistent/internal/driver/postgres/pipeline_translate.h"

#include <optional>

#include "base/gofmt.h"
#include "persistent/internal/driver/postgres/postgres_driver.h"
#include "persistent/internal/driver/postgres/query_values.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

using Args = std::vector<reflect::Dynamic>;

std::string Join(const std::vector<std::string>& items, const char* sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// A "$name" field reference or a plain column name, under the identifier
// rule.
base::Error FieldColumn(const std::string& ref, std::string* out) {
  // Strips a single leading "$", so "$org_id" and "org_id" name the same column. Whatever remains
  // has to pass the identifier check.
  std::string_view name = ref;
  if (!name.empty() && name[0] == '$') name.remove_prefix(1);
  return sanitizeIdentifier(name, out);
}

// The clauses gathered so far. Select and where arguments are kept apart because the select list
// comes first in the text even when the $match stage ran before it.
struct Translation {
  std::string select = "*";
  Args selectArgs;
  std::string where;
  Args whereArgs;
  std::vector<std::string> groupBy;
  std::string orderBy;
  std::optional<reflect::GoInt> limit;
  std::optional<reflect::GoInt> offset;
};

// Reads the grouping columns from _id, then turns each other field into an aggregate. An _id
// document gives several columns, a string gives one, and "" or nil gives none, which makes the
// aggregates cover all matching rows.
base::Error Group(const Document& g, Translation* t) {
  if (auto it = g.find("_id"); it != g.end()) {
    const reflect::Dynamic& id = it->second;
    if (const Document* doc = asDocument(id)) {
      std::vector<std::string> cols;
      // Only the values become columns: {day: "$created_day"} groups by created_day, and the
      // result column bears that name rather than the key.
      for (const auto& [name, ref] : *doc) {
        const auto* s = ref.As<std::string>();
        if (s == nullptr) return base::New("complex group expressions not supported");
        std::string col;
        if (base::Error err = FieldColumn(*s, &col)) return err;
        cols.push_back(std::move(col));
      }
      if (!cols.empty()) t->groupBy = std::move(cols);
    } else if (const auto* s = id.As<std::string>()) {
      t->groupBy.clear();
      if (!s->empty()) {
        std::string col;
        if (base::Error err = FieldColumn(*s, &col)) return err;
        t->groupBy.push_back(std::move(col));
      }
    } else if (id.IsNil()) {
      t->groupBy.clear();
    } else {
      return base::New("complex group expressions not supported");
    }
  }

  static const std::pair<const char*, const char*> kFunctions[] = {
      {"$sum", "SUM"}, {"$avg", "AVG"}, {"$min", "MIN"}, {"$max", "MAX"}, {"$count", "COUNT"}};
  // The grouping columns open the select list, so every result row shows which group it belongs
  // to.
  std::vector<std::string> items = t->groupBy;
  Args args;
  for (const auto& [field, expr] : g) {
    if (field == "_id") continue;
    const Document* acc = asDocument(expr);
    if (acc == nullptr) return base::Errorf("invalid aggregation expression for field %s", field);
    for (const auto& [op, operand] : *acc) {
      const char* fn = nullptr;
      for (const auto& [name, sql] : kFunctions) {
        if (op == name) fn = sql;
      }
      if (fn == nullptr) return base::Errorf("unsupported aggregation function: %s", op);
      std::string alias;
      if (base::Error err = sanitizeIdentifier(field, &alias)) return err;
      const auto* one = asPlainInt(operand);
      // {total: {$sum: 1}} is the pipeline idiom for counting rows, and becomes COUNT(*) under the
      // alias total with nothing to bind.
      if (op == "$sum" && one != nullptr && *one == 1) {
        items.push_back("COUNT(*) AS " + alias);
        continue;
      }
      // A string operand names a column, so {$avg: "$price"} becomes AVG over price. Any other
      // operand stays a ? and is bound: {$sum: 5} becomes SUM(?) with the argument 5.
      std::string argument = "?";
      if (const auto* s = operand.As<std::string>()) {
        if (base::Error err = FieldColumn(*s, &argument)) return err;
      } else {
        args.push_back(operand);
      }
      items.push_back(base::Sprintf("%s(%s) AS %s", fn, argument, alias));
    }
  }
  // The text and its arguments are replaced together; leaving the arguments of an earlier select
  // list behind would shift every later ? by their number.
  if (!items.empty()) {
    t->select = Join(items, ", ");
    t->selectArgs = std::move(args);
  }
  return {};
}

// A 1 or true puts the column on the select list, a 0 or false merely keeps it off the list being
// built, and a document must hold a $concat. If nothing is listed, the earlier select list stands.
base::Error Project(const Document& p, Translation* t) {
  std::vector<std::string> items;
  Args args;
  for (const auto& [field, value] : p) {
    const auto* n = asPlainInt(value);
    const auto* b = value.As<bool>();
    if ((n != nullptr && *n == 1) || (b != nullptr && *b)) {
      std::string col;
      if (base::Error err = sanitizeIdentifier(field, &col)) return err;
      items.push_back(std::move(col));
      continue;
    }
    if ((n != nullptr && *n == 0) || (b != nullptr && !*b)) continue;
    const Document* expr = asDocument(value);
    if (expr == nullptr) return base::Errorf("invalid projection expression for field %s", field);
    for (const auto& [op, operand] : *expr) {
      if (op != "$concat") return base::Errorf("unsupported projection operator: %s", op);
      std::vector<reflect::Dynamic> parts;
      if (!listElements(operand, &parts)) return base::New("$concat value must be an array");
      std::vector<std::string> sql;
      // ["$first", " ", "$last"] becomes CONCAT(first, CAST(? AS TEXT), last) with the one
      // argument " ". A part that starts with "$" is read as a column, the others as literals.
      for (const reflect::Dynamic& part : parts) {
        const auto* s = part.As<std::string>();
        if (s == nullptr) return base::New("$concat arguments must be strings");
        if (!s->empty() && (*s)[0] == '$') {
          std::string col;
          if (base::Error err = FieldColumn(*s, &col)) return err;
          sql.push_back(std::move(col));
        } else {
          // A literal is bound, never spliced into the text; the cast
          // gives CONCAT's untyped parameter a type.
          sql.push_back("CAST(? AS TEXT)");
          args.push_back(part);
        }
      }
      std::string alias;
      if (base::Error err = sanitizeIdentifier(field, &alias)) return err;
      items.push_back("CONCAT(" + Join(sql, ", ") + ") AS " + alias);
    }
  }
  if (!items.empty()) {
    t->select = Join(items, ", ");
    t->selectArgs = std::move(args);
  }
  return {};
}

// Accepts integers only, and of those just 1 and -1. With several fields, the order in which the
// document iterates decides which one sorts first.
base::Error Sort(const Document& s, Translation* t) {
  std::vector<std::string> items;
  for (const auto& [field, dir] : s) {
    const auto* n = asPlainInt(dir);
    if (n == nullptr) return base::Errorf("sort direction for field %s must be an integer", field);
    if (*n != 1 && *n != -1) {
      return base::Errorf("invalid sort direction for field %s: %d", field, *n);
    }
    std::string col;
    if (base::Error err = sanitizeIdentifier(field, &col)) return err;
    items.push_back(base::Sprintf("%s %s", col, *n == 1 ? "ASC" : "DESC"));
  }
  if (!items.empty()) t->orderBy = Join(items, ", ");
  return {};
}

base::Error Stage(const model::DBM& stage, Translation* t) {
  // The next line reads the first entry, so an empty stage has to be turned away before it.
  if (stage.size() != 1) return base::New("each pipeline stage must have exactly one operator");
  const auto& [op, value] = *stage.begin();
  if (op == "$match") {
    const auto* m = value.As<model::DBM>();
    if (m == nullptr) return base::New("$match value must be a DBM");
    std::string cond;
    Args args;
    if (base::Error err = buildWhereClause(*m, &cond, &args)) return err;
    // An empty filter matches everything and adds nothing; going on would leave "AND ()" in the
    // text.
    if (cond.empty()) return {};
    // After "a = ?", a second filter gives "a = ? AND (b > ? AND c < ?)". The first needs no
    // parentheses, as buildWhereClause joins with AND alone. Arguments are appended in the same
    // order as the conditions.
    t->where = t->where.empty() ? cond : t->where + " AND (" + cond + ")";
    t->whereArgs.insert(t->whereArgs.end(), args.begin(), args.end());
    return {};
  }
  if (op == "$group") {
    const auto* g = value.As<model::DBM>();
    if (g == nullptr) return base::New("$group value must be a DBM");
    return Group(*g, t);
  }
  if (op == "$sort") {
    const auto* s = value.As<model::DBM>();
    if (s == nullptr) return base::New("$sort value must be a DBM");
    return Sort(*s, t);
  }
  if (op == "$limit" || op == "$skip") {
    const auto* n = asPlainInt(value);
    if (n == nullptr) return base::Errorf("%s value must be an integer", op);
    (op == "$limit" ? t->limit : t->offset) = *n;
    return {};
  }
  if (op == "$project") {
    const auto* p = value.As<model::DBM>();
    if (p == nullptr) return base::New("$project value must be a DBM");
    return Project(*p, t);
  }
  return base::Errorf("unsupported aggregation operator: %s", op);
}

}  // namespace

base::Error translateAggregationPipeline(const std::string& tableName,
                                         const std::vector<model::DBM>& pipeline,
                                         std::string* query, std::vector<reflect::Dynamic>* args) {
  // Clauses are collected here first, and the outputs are written only after every stage and the
  // table name have been accepted.
  Translation t;
  for (const model::DBM& stage : pipeline) {
    if (base::Error err = Stage(stage, &t)) return err;
  }
  std::string table;
  if (base::Error err = sanitizeIdentifier(tableName, &table)) return err;
  std::string sql = base::Sprintf("SELECT %s FROM %s", t.select, table);
  if (!t.where.empty()) sql += " WHERE " + t.where;
  if (!t.groupBy.empty()) sql += " GROUP BY " + Join(t.groupBy, ", ");
  if (!t.orderBy.empty()) sql += " ORDER BY " + t.orderBy;
  // Both are integers already, so they are written as digits and add nothing to the bound
  // arguments.
  if (t.limit) sql += " LIMIT " + std::to_string(*t.limit);
  if (t.offset) sql += " OFFSET " + std::to_string(*t.offset);
  *query = std::move(sql);
  // Follows the text, where the select list precedes WHERE: a $concat literal "x" and a $match
  // value 7 are bound as "x", 7, whichever stage came first.
  args->assign(t.selectArgs.begin(), t.selectArgs.end());
  args->insert(args->end(), t.whereArgs.begin(), t.whereArgs.end());
  return {};
}

// Builds the conditions of one filter, joined by AND. An empty filter gives an empty condition,
// which Stage takes as nothing to add. Both outputs are set at the end, so an error leaves them as
// they were.
base::Error buildWhereClause(const model::DBM& filter, std::string* condition,
                             std::vector<reflect::Dynamic>* args) {
  static const std::pair<const char*, const char*> kComparisons[] = {
      {"$lt", "<"}, {"$lte", "<="}, {"$gt", ">"}, {"$gte", ">="}, {"$ne", "<>"}};
  std::vector<std::string> conds;
  Args out;
  for (const auto& [key, value] : filter) {
    if (key == "$sort" || key == "$skip" || key == "$limit" || key == "$or" || key == "$and") {
      continue;
    }
    std::string col;
    if (base::Error err = sanitizeIdentifier(idColumn(key), &col)) return err;
    const Document* ops = asDocument(value);
    // A value that is not a document is compared for equality: {status: "open"} becomes status = ?
    // with "open" bound.
    if (ops == nullptr) {
      conds.push_back(col + " = ?");
      out.push_back(value);
      continue;
    }
    // Several operators on one field become separate conditions: {age: {$gte: 18, $lt: 65}} asks
    // for both age >= ? and age < ?. Mark and argument are added in the same step, which keeps
    // them aligned.
    for (const auto& [op, operand] : *ops) {
      for (const auto& [name, sql] : kComparisons) {
        if (op == name) {
          conds.push_back(base::Sprintf("%s %s ?", col, sql));
          out.push_back(operand);
        }
      }
      if (op != "$in") continue;
      const auto* list = operand.As<reflect::Dynamic::List>();
      if (list == nullptr) continue;
      // SQL has no empty IN list, and IN (NULL) is true for no row, which is what membership in an
      // empty list means.
      if (list->empty()) {
        conds.push_back(col + " IN (NULL)");
        continue;
      }
      std::string marks;
      // One mark for each element: three values give "?,?,?", and the three arguments follow in
      // list order.
      for (size_t i = 0; i < list->size(); ++i) marks += i == 0 ? "?" : ",?";
      conds.push_back(col + " IN (" + marks + ")");
      out.insert(out.end(), list->begin(), list->end());
    }
  }
  *condition = Join(conds, " AND ");
  *args = std::move(out);
  return {};
}

}  // namespace norq::persistent::internal::driver::postgres
