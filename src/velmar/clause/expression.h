// The clause package's abstractions: Writer, Builder, Expression and the
// named statement clause (Interface, Clause).
//
// Every piece of SQL writes itself through a Builder, which alone quotes
// identifiers and writes bind-variable placeholders (through the dialect),
// so no clause ever formats a value into the text.
//
// Thread-safety: expressions are immutable once built and may be shared;
// a Builder belongs to one thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/clause/quoting.h"
#include "velmar/clause/value.h"

namespace norq::velmar::clause {

// A text target. Writing never fails.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void WriteByte(char c) = 0;
  virtual void WriteString(std::string_view s) = 0;
};

// A Writer that also quotes identifiers and adds bind variables.
class Builder : public Writer {
 public:
  // Writes each value as SQL into w (placeholders, expressions, lists),
  // appending bind variables; values are separated by ",".
  virtual void AddVar(Writer& w, const List& values) = 0;
  virtual void WriteQuoted(const Value& v) = 0;
  // How the SQL being built quotes its literals and identifiers, which raw
  // SQL's parameters are looked for outside of.
  virtual const SQLQuoting& Quoting() const { return kStandardQuoting; }
  void AddVar(Writer& w, const Value& v) { AddVar(w, List{v}); }
};

class Expression {
 public:
  virtual ~Expression() = default;
  virtual void Build(Builder& b) const = 0;
};
using ExprPtr = std::shared_ptr<const Expression>;

// An expression that can write its own negated form.
class NegationExpressionBuilder {
 public:
  virtual ~NegationExpressionBuilder() = default;
  virtual void NegationBuild(Builder& b) const = 0;
};

struct Clause;

// A named statement clause value (Select, Where, Limit, ...).
class Interface : public Expression {
 public:
  virtual std::string Name() const = 0;
  // Folds this value into the statement's entry of the same name.
  virtual void MergeClause(Clause& c) const = 0;
};

// Replaces the default writing of one clause (dialect overrides).
using ClauseBuilder = std::function<void(const Clause&, Builder&)>;

// One entry of a statement's clause map.
struct Clause {
  std::string Name;
  ExprPtr BeforeExpression;
  ExprPtr AfterNameExpression;
  ExprPtr AfterExpression;
  ExprPtr Expression;
  ClauseBuilder Builder;

  void Build(clause::Builder& b) const;
};

// A plain growable text buffer as a Writer.
class StringWriter : public Writer {
 public:
  void WriteByte(char c) override { s_.push_back(c); }
  void WriteString(std::string_view s) override { s_.append(s); }
  const std::string& str() const { return s_; }
  std::string& str() { return s_; }

 private:
  std::string s_;
};

// The markers the statement's quoting resolves.
inline constexpr std::string_view kCurrentTable = "~~~ct~~~";
inline constexpr std::string_view kPrimaryKey = "~~~py~~~";
inline constexpr std::string_view kAssociations = "~~~as~~~";

// The model's primary-key column of the current table.
Column PrimaryColumn();
// The statement's own table.
Table CurrentTable();

}  // namespace norq::velmar::clause
