// The condition expressions: raw SQL with positional (Expr) or named
// (NamedExpr) parameters, comparisons, membership and AND / OR / NOT
// groups.
//
// Thread-safety: immutable values once built; Build only reads them.
#pragma once

#include <string>
#include <vector>

#include "velmar/clause/expression.h"

namespace norq::velmar::clause {

// Raw SQL whose "?" take the variables in order.
struct Expr : Expression {
  std::string SQL;
  List Vars;
  bool WithoutParentheses = false;

  Expr() = default;
  explicit Expr(std::string sql, List vars = {}, bool without_parentheses = false)
      : SQL(std::move(sql)), Vars(std::move(vars)), WithoutParentheses(without_parentheses) {}
  void Build(Builder& b) const override;
};

// Raw SQL with "@name" parameters (and positional "?").
struct NamedExpr : Expression {
  std::string SQL;
  List Vars;

  NamedExpr() = default;
  explicit NamedExpr(std::string sql, List vars = {})
      : SQL(std::move(sql)), Vars(std::move(vars)) {}
  void Build(Builder& b) const override;
};

struct Eq : Expression, NegationExpressionBuilder {
  ::norq::velmar::clause::Value Column;
  ::norq::velmar::clause::Value Value;

  Eq() = default;
  Eq(::norq::velmar::clause::Value c, ::norq::velmar::clause::Value v)
      : Column(std::move(c)), Value(std::move(v)) {}
  void Build(Builder& b) const override;
  void NegationBuild(Builder& b) const override;
};

struct Neq : Expression {
  ::norq::velmar::clause::Value Column;
  ::norq::velmar::clause::Value Value;

  Neq() = default;
  Neq(::norq::velmar::clause::Value c, ::norq::velmar::clause::Value v)
      : Column(std::move(c)), Value(std::move(v)) {}
  void Build(Builder& b) const override;
};

struct Gt : Expression, NegationExpressionBuilder {
  ::norq::velmar::clause::Value Column;
  ::norq::velmar::clause::Value Value;

  Gt() = default;
  Gt(::norq::velmar::clause::Value c, ::norq::velmar::clause::Value v)
      : Column(std::move(c)), Value(std::move(v)) {}
  void Build(Builder& b) const override;
  void NegationBuild(Builder& b) const override;
};

struct Lte : Expression {
  ::norq::velmar::clause::Value Column;
  ::norq::velmar::clause::Value Value;

  Lte() = default;
  Lte(::norq::velmar::clause::Value c, ::norq::velmar::clause::Value v)
      : Column(std::move(c)), Value(std::move(v)) {}
  void Build(Builder& b) const override;
};

struct IN : Expression, NegationExpressionBuilder {
  ::norq::velmar::clause::Value Column;
  List Values;

  IN() = default;
  IN(::norq::velmar::clause::Value c, List values)
      : Column(std::move(c)), Values(std::move(values)) {}
  void Build(Builder& b) const override;
  void NegationBuild(Builder& b) const override;
};

struct AndConditions : Expression {
  std::vector<ExprPtr> Exprs;
  void Build(Builder& b) const override;
};

struct OrConditions : Expression {
  std::vector<ExprPtr> Exprs;
  void Build(Builder& b) const override;
};

struct NotConditions : Expression {
  std::vector<ExprPtr> Exprs;
  void Build(Builder& b) const override;
};

// Writes the expressions joined by " AND " or " OR ", wrapping raw SQL
// that holds "and" / "or" in parentheses.
void BuildExprs(const std::vector<ExprPtr>& exprs, Builder& b, std::string_view join);

}  // namespace norq::velmar::clause
