/*
 * Writes the clauses of a query as SQL and merges a repeated clause into its Clause entry.
 * MergeClause stores a new object rather than changing the stored one, and Clause::Build later
 * writes the entry's name and then the stored expression. The bodies here therefore omit their own
 * keyword, except Limit, which blanks the name and writes its own words. Where, GroupBy and
 * OrderBy extend what is stored, while From replaces it.
 */
#include "velmar/clause/query_clauses.h"

#include <string>

#include "velmar/clause/expr.h"

namespace norq::velmar::clause {

void Select::Build(Builder& b) const {
  if (Columns.empty()) {
    b.WriteByte('*');
    return;
  }
  if (Distinct) b.WriteString("DISTINCT ");
  for (size_t i = 0; i < Columns.size(); i++) {
    if (i > 0) b.WriteByte(',');
    b.WriteQuoted(Columns[i]);
  }
}

void Select::MergeClause(Clause& c) const {
  if (!Expression) {
    c.Expression = std::make_shared<Select>(*this);
    return;
  }
  // The prefix goes on a copy, since the Expr may be shared: SQL "a, b" is stored as "DISTINCT a,
  // b".
  auto* e = dynamic_cast<const Expr*>(Expression.get());
  if (Distinct && e != nullptr) {
    Expr distinct = *e;
    distinct.SQL = "DISTINCT " + distinct.SQL;
    c.Expression = std::make_shared<Expr>(std::move(distinct));
    return;
  }
  c.Expression = Expression;
}

void Where::Build(Builder& b) const {
  // A lone OR condition is never written first: the first condition that
  // is not one changes places with it.
  size_t first = Exprs.size();
  for (size_t i = 0; i < Exprs.size(); i++) {
    auto* o = dynamic_cast<const OrConditions*>(Exprs[i].get());
    if (o == nullptr || o->Exprs.size() > 1) {
      first = i;
      break;
    }
  }
  // Nothing moves if the first condition may lead, if all are lone ORs, or if the list is empty.
  if (first == 0 || first == Exprs.size()) {
    BuildExprs(Exprs, b, " AND ");
    return;
  }
  // Build is const, so the swap works on a copy. With [OR a, OR b, c], first is 2 and the order
  // becomes c, OR b, OR a.
  std::vector<ExprPtr> ordered = Exprs;
  std::swap(ordered[0], ordered[first]);
  BuildExprs(ordered, b, " AND ");
}

void Where::MergeClause(Clause& c) const {
  Where merged;
  if (auto* w = dynamic_cast<const Where*>(c.Expression.get())) merged.Exprs = w->Exprs;
  merged.Exprs.insert(merged.Exprs.end(), Exprs.begin(), Exprs.end());
  c.Expression = std::make_shared<Where>(std::move(merged));
}

void Join::Build(Builder& b) const {
  if (Expression) {
    Expression->Build(b);
    return;
  }
  if (!Type.empty()) {
    b.WriteString(Type);
    b.WriteByte(' ');
  }
  b.WriteString("JOIN ");
  b.WriteQuoted(Table);
  // ON wins when Using is filled too; with neither, the join ends after its table.
  if (!ON.Exprs.empty()) {
    b.WriteString(" ON ");
    ON.Build(b);
  } else if (!Using.empty()) {
    b.WriteString(" USING (");
    for (size_t i = 0; i < Using.size(); i++) {
      if (i > 0) b.WriteByte(',');
      b.WriteQuoted(Using[i]);
    }
    b.WriteByte(')');
  }
}

void From::Build(Builder& b) const {
  if (Tables.empty()) {
    b.WriteQuoted(CurrentTable());
  } else {
    for (size_t i = 0; i < Tables.size(); i++) {
      if (i > 0) b.WriteByte(',');
      b.WriteQuoted(Tables[i]);
    }
  }
  for (const Join& j : Joins) {
    b.WriteByte(' ');
    j.Build(b);
  }
}

void From::MergeClause(Clause& c) const { c.Expression = std::make_shared<From>(*this); }

void GroupBy::Build(Builder& b) const {
  for (size_t i = 0; i < Columns.size(); i++) {
    if (i > 0) b.WriteByte(',');
    b.WriteQuoted(Columns[i]);
  }
  if (!Having.empty()) {
    b.WriteString(" HAVING ");
    // Wrapping the list in Where gives HAVING the same AND joining and lone-OR reordering.
    Where(Having).Build(b);
  }
}

void GroupBy::MergeClause(Clause& c) const {
  GroupBy merged;
  if (auto* g = dynamic_cast<const GroupBy*>(c.Expression.get())) {
    merged.Columns = g->Columns;
    merged.Having = g->Having;
  }
  merged.Columns.insert(merged.Columns.end(), Columns.begin(), Columns.end());
  merged.Having.insert(merged.Having.end(), Having.begin(), Having.end());
  // The name follows the merged columns: blank while only Having is set, restored once a later
  // merge brings a column.
  c.Name = merged.Columns.empty() ? "" : Name();
  c.Expression = std::make_shared<GroupBy>(std::move(merged));
}

void OrderBy::Build(Builder& b) const {
  if (Expression) {
    Expression->Build(b);
    return;
  }
  for (size_t i = 0; i < Columns.size(); i++) {
    if (i > 0) b.WriteByte(',');
    b.WriteQuoted(Columns[i].Column);
    if (Columns[i].Desc) b.WriteString(" DESC");
  }
}

void OrderBy::MergeClause(Clause& c) const {
  OrderBy merged = *this;
  if (auto* o = dynamic_cast<const OrderBy*>(c.Expression.get())) {
    size_t reorder = Columns.size();
    // The backward scan finds the last Reorder column, which drops everything before it. Merging
    // a, b (Reorder), c into x gives b, c; without the flag it gives x, a, b, c.
    for (size_t i = Columns.size(); i-- > 0;) {
      if (Columns[i].Reorder) {
        reorder = i;
        break;
      }
    }
    if (reorder < Columns.size()) {
      merged.Columns.assign(Columns.begin() + long(reorder), Columns.end());
    } else {
      merged.Columns = o->Columns;
      merged.Columns.insert(merged.Columns.end(), Columns.begin(), Columns.end());
    }
  }
  c.Expression = std::make_shared<OrderBy>(std::move(merged));
}

void Limit::Build(Builder& b) const {
  if (Limit > 0) {
    b.WriteString("LIMIT ");
    b.WriteString(std::to_string(Limit));
  }
  if (Offset > 0) {
    if (Limit > 0) b.WriteByte(' ');
    b.WriteString("OFFSET ");
    b.WriteString(std::to_string(Offset));
  }
}

void Limit::MergeClause(Clause& c) const {
  // Build writes LIMIT itself, and an offset alone must not follow that word.
  c.Name = "";
  clause::Limit merged = *this;
  if (auto* l = dynamic_cast<const clause::Limit*>(c.Expression.get())) {
    // Zero inherits the stored number, while a negative one cancels it. Limit 10, Offset 20 merged
    // with Offset -1 becomes Limit 10, Offset 0; a negative Limit stays and Build skips it.
    if (merged.Limit == 0) merged.Limit = l->Limit;
    if (merged.Offset == 0 && l->Offset > 0) {
      merged.Offset = l->Offset;
    } else if (merged.Offset < 0) {
      merged.Offset = 0;
    }
  }
  c.Expression = std::make_shared<clause::Limit>(merged);
}

}  // namespace norq::velmar::clause
