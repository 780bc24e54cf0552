// The clause values of a query: SELECT, FROM with joins, WHERE, GROUP BY,
// ORDER BY, LIMIT and the lock clause, with their exact SQL text and the
// rules by which a second value of the same clause merges into the first.
//
// Thread-safety: plain values; MergeClause writes only the target entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velmar/clause/expression.h"

namespace norq::velmar::clause {

struct Select : Interface {
  bool Distinct = false;
  std::vector<Column> Columns;
  ExprPtr Expression;

  std::string Name() const override { return "SELECT"; }
  void Build(Builder& b) const override;
  void MergeClause(Clause& c) const override;
};

struct Where : Interface {
  std::vector<ExprPtr> Exprs;

  Where() = default;
  explicit Where(std::vector<ExprPtr> exprs) : Exprs(std::move(exprs)) {}
  std::string Name() const override { return "WHERE"; }
  void Build(Builder& b) const override;
  void MergeClause(Clause& c) const override;
};

using JoinType = std::string;
inline const JoinType CrossJoin = "CROSS";
inline const JoinType InnerJoin = "INNER";
inline const JoinType LeftJoin = "LEFT";
inline const JoinType RightJoin = "RIGHT";

struct Join : ::norq::velmar::clause::Expression {
  JoinType Type;
  ::norq::velmar::clause::Table Table;
  ::norq::velmar::clause::Where ON;
  std::vector<std::string> Using;
  ExprPtr Expression;

  void Build(Builder& b) const override;
};

struct From : Interface {
  std::vector<Table> Tables;
  std::vector<Join> Joins;

  std::string Name() const override { return "FROM"; }
  void Build(Builder& b) const override;
  void MergeClause(Clause& c) const override;
};

struct GroupBy : Interface {
  std::vector<Column> Columns;
  std::vector<ExprPtr> Having;

  std::string Name() const override { return "GROUP BY"; }
  void Build(Builder& b) const override;
  void MergeClause(Clause& c) const override;
};

struct OrderByColumn {
  ::norq::velmar::clause::Column Column;
  bool Desc = false;
  bool Reorder = false;
};

struct OrderBy : Interface {
  std::vector<OrderByColumn> Columns;
  ExprPtr Expression;

  std::string Name() const override { return "ORDER BY"; }
  void Build(Builder& b) const override;
  void MergeClause(Clause& c) const override;
};

// Limit and Offset of 0 are "not set".
struct Limit : Interface {
  int64_t Limit = 0;
  int64_t Offset = 0;

  std::string Name() const override { return "LIMIT"; }
  void Build(Builder& b) const override;
  void MergeClause(Clause& c) const override;
};

// Carried for the dialects' lock-clause builders; it writes no SQL here.
struct Locking {
  std::string Strength;
  ::norq::velmar::clause::Table Table;
  std::string Options;
};

}  // namespace norq::velmar::clause
