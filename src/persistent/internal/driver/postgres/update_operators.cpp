/*
 * Turns a MongoDB-style update document into column assignments for SQL. ForEachAssignment walks
 * the document, sorts each key into an operator or a plain column, and hands single assignments to
 * a callback. The two public functions differ only in that callback: applyMongoUpdateOperators
 * builds expressions over the stored value for a matched row, and mongoUpsertInsertValues builds
 * the starting value for a new row. Both collect into a local map and write their outputs only on
 * success, so a refused document leaves the caller's variables as they were.
 */
#include "persistent/internal/driver/postgres/update_operators.h"

#include "base/time.h"
#include "persistent/internal/driver/postgres/query_values.h"
#include "velmar/clause/expr.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

namespace clause = velmar::clause;

enum class Op { kSet, kUnset, kInc, kMul, kMin, kMax, kCurrentDate, kPlain, kUnknown };

Op OperatorOf(const std::string& key) {
  static const std::pair<const char*, Op> kOps[] = {{"$set", Op::kSet},
                                                    {"$unset", Op::kUnset},
                                                    {"$inc", Op::kInc},
                                                    {"$mul", Op::kMul},
                                                    {"$min", Op::kMin},
                                                    {"$max", Op::kMax},
                                                    {"$currentDate", Op::kCurrentDate}};
  for (const auto& [name, op] : kOps) {
    if (key == name) return op;
  }
  // An empty key counts as plain, and the test for it keeps key[0] from being read on one.
  return !key.empty() && key[0] == '$' ? Op::kUnknown : Op::kPlain;
}

// Runs fn(op, column, operand) for every assignment of the update
// document, in its iteration order.
template <class F>
base::Error ForEachAssignment(const model::DBM& update, F&& fn) {
  for (const auto& [key, value] : update) {
    const Op op = OperatorOf(key);
    // Checked before the operand is looked at, so an unknown operator is refused even when its
    // value is not a document.
    if (op == Op::kUnknown) return base::New("unsupported operator: " + key);
    if (op == Op::kPlain) {
      if (base::Error err = fn(op, key, value)) return err;
      continue;
    }
    const Document* fields = asDocument(value);
    if (fields == nullptr) continue;
    for (const auto& [column, operand] : *fields) {
      if (base::Error err = fn(op, column, operand)) return err;
    }
  }
  return {};
}

// The zero keeps the operand's kind: 2.5 gives the double 0.0, while 3 gives the integer 0. A nil
// operand also gives the integer.
reflect::Dynamic ZeroLike(const reflect::Dynamic& operand) {
  if (!operand.IsNil() && reflect::IsFloat(operand.Type()->kind())) {
    return reflect::Dynamic::Of(0.0);
  }
  return reflect::Dynamic::Of(reflect::GoInt(0));
}

}  // namespace

base::Error driver::applyMongoUpdateOperators(velmar::DBPtr stmt, const DBM& update,
                                              velmar::DBPtr* out, Assignments* assignments) const {
  if (!stmt) return ErrorSessionClosed;
  Assignments result;
  base::Error err = ForEachAssignment(
      update,
      [&](Op op, const std::string& column, const reflect::Dynamic& operand) -> base::Error {
        if (op == Op::kSet || op == Op::kPlain) {
          // Assigning by key means that a column named twice, say by "$set" and "$inc", keeps
          // whichever comes later in the iteration order.
          result[column] = clause::Value(operand);
          return {};
        }
        if (op == Op::kUnset) {
          result[column] = clause::Value();
          return {};
        }
        if (op == Op::kCurrentDate) {
          result[column] = clause::Expr("CURRENT_TIMESTAMP");
          return {};
        }
        std::string col;
        // From here on the column becomes part of the SQL text, so it must pass as an identifier
        // and is used in its quoted form. The operand stays a bound value.
        if (base::Error e = sanitizeIdentifier(column, &col)) return e;
        switch (op) {
          case Op::kInc:
            result[column] = clause::Expr(col + " + ?", {operand});
            break;
          case Op::kMul:
            result[column] = clause::Expr(col + " * ?", {operand});
            break;
          case Op::kMin:
            // The operand is bound twice, once per placeholder. With operand 3, a stored 5 becomes
            // 3 and a stored 2 stays.
            result[column] = clause::Expr("CASE WHEN ? < " + col + " THEN ? ELSE " + col + " END",
                                          {operand, operand});
            break;
          // Only kMax gets here: the other kinds are handled above or refused by
          // ForEachAssignment.
          default:
            result[column] = clause::Expr("CASE WHEN ? > " + col + " THEN ? ELSE " + col + " END",
                                          {operand, operand});
            break;
        }
        return {};
      });
  if (err) return err;
  *out = std::move(stmt);
  *assignments = std::move(result);
  return {};
}

base::Error mongoUpsertInsertValues(const model::DBM& update, Assignments* values) {
  Assignments result;
  base::Error err = ForEachAssignment(
      update,
      [&](Op op, const std::string& column, const reflect::Dynamic& operand) -> base::Error {
        switch (op) {
          case Op::kUnset:
            result[column] = clause::Value();
            return {};
          case Op::kCurrentDate:
            result[column] = clause::Value(reflect::Dynamic::Of(base::Time::Now()));
            return {};
          case Op::kMul:
          case Op::kInc:
          case Op::kMin:
          case Op::kMax: {
            std::string col;
            // The quoted name is not used; the check makes an insert refuse the same columns as
            // the update.
            if (base::Error e = sanitizeIdentifier(column, &col)) return e;
            result[column] = clause::Value(op == Op::kMul ? ZeroLike(operand) : operand);
            return {};
          }
          default:
            result[column] = clause::Value(operand);
            return {};
        }
      });
  if (err) return err;
  *values = std::move(result);
  return {};
}

}  // namespace norq::persistent::internal::driver::postgres
