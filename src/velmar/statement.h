// Statement: one SQL statement under construction, and the Builder every
// clause writes into. Identifiers are quoted and bind variables written
// only through the handle's dialect.
//
// Thread-safety: a statement belongs to one thread at a time; handles
// shared between threads give each chain a clone. Settings is guarded.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "reflect/kind.h"
#include "reflect/type_info.h"
#include "velmar/clause/expr.h"
#include "velmar/clause/query_clauses.h"
#include "velmar/clause/write_clauses.h"
#include "velmar/db.h"

namespace norq::velmar {

// A value that writes itself as an SQL expression.
class Valuer {
 public:
  virtual ~Valuer() = default;
  virtual clause::Expr VelmarValue(const base::Context& ctx, DB& db) const = 0;
};

// A clause value that edits the statement instead of being merged.
class StatementModifier {
 public:
  virtual ~StatementModifier() = default;
  virtual void ModifyStatement(Statement& stmt) const = 0;
};

// The statement's target value: the destination with every reference
// followed (Go's reflect.Value of it). Addr points into the destination's
// storage, which Owner (the destination itself) keeps alive; an invalid
// value has no type.
struct ReflectValue {
  const reflect::TypeInfo* Type = nullptr;
  void* Addr = nullptr;
  reflect::Dynamic Owner;

  bool IsValid() const { return Type != nullptr && Addr != nullptr; }
  reflect::Kind Kind() const { return Type ? Type->kind() : reflect::Kind::kInvalid; }
};

// The destination with references followed. An empty outermost reference
// gives an invalid value and ErrInvalidValue; empty inner references are
// filled with new zero values when allocate is set, else give an invalid
// value. A Dynamic held directly is its own storage (its copies share it).
base::Error ResolveReflectValue(const clause::Value& dest, bool allocate, ReflectValue* out);

struct join {
  std::string Name;
  clause::List Conds;
};

// The per-statement settings, shared with the callback chains.
class Settings {
 public:
  void Store(const std::string& key, std::any v);
  bool Load(const std::string& key, std::any* out) const;
  void Delete(const std::string& key);
  std::map<std::string, std::any> Snapshot() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::any> m_;
};

class Statement : public clause::Builder {
 public:
  velmar::DB* DB = nullptr;
  std::shared_ptr<clause::Expr> TableExpr;
  std::string Table;
  clause::Value Model;
  bool Unscoped = false;
  clause::Value Dest;
  std::map<std::string, clause::Clause> Clauses;
  std::vector<std::string> BuildClauses;
  bool Distinct = false;
  std::vector<std::string> Selects;
  std::vector<std::string> Omits;
  std::vector<join> Joins;
  std::map<std::string, clause::List> Preloads;
  velmar::Settings Settings;
  std::shared_ptr<velmar::ConnPool> ConnPool;
  std::shared_ptr<schema::Schema> Schema;
  base::Context Context;
  bool RaiseErrorOnNotFound = false;
  bool SkipHooks = false;
  std::string SQL;
  clause::List Vars;
  int CurDestIndex = 0;
  velmar::ReflectValue ReflectValue;
  // Used only by FirstOrInit and FirstOrCreate.
  clause::List attrs;
  clause::List assigns;
  // Run by the processor before the chain.
  std::vector<std::function<std::shared_ptr<velmar::DB>(std::shared_ptr<velmar::DB>)>> scopes;
  // What the row chain hands back: the result set when the setting "rows"
  // is true, else the single-row result (Go keeps either in Dest).
  std::shared_ptr<sql::Rows> DestRows;
  std::shared_ptr<sql::Row> DestRow;

  void WriteByte(char c) override { SQL.push_back(c); }
  void WriteString(std::string_view s) override { SQL.append(s); }
  void WriteQuoted(const clause::Value& v) override { QuoteTo(*this, v); }
  // The dialect's quoting when it tells one (QuotingDialector), else
  // standard SQL's.
  const clause::SQLQuoting& Quoting() const override;
  void QuoteTo(clause::Writer& w, const clause::Value& v);
  std::string Quote(const clause::Value& v);
  using clause::Builder::AddVar;
  void AddVar(clause::Writer& w, const clause::List& values) override;

  void AddClause(std::shared_ptr<const clause::Interface> v);
  void AddClauseIfNotExists(std::shared_ptr<const clause::Interface> v);
  void Build(const std::vector<std::string>& names);
  // Parses the record type of a value of type t and sets the table.
  base::Error Parse(const reflect::TypeInfo* t);
  std::shared_ptr<Statement> clone() const;

  // Conditions from the arguments of Where, Not, Or and inline finishing
  // conditions.
  std::vector<clause::ExprPtr> BuildCondition(const clause::Value& query, const clause::List& args);
  // The selected (true) and omitted (false) columns, and whether the
  // selection restricts the columns.
  std::pair<std::map<std::string, bool>, bool> SelectAndOmitColumns(bool requireCreate,
                                                                    bool requireUpdate) const;
  // Sets a column on the value being written, for hooks; fromCallbacks
  // sets it on every element of a list.
  void SetColumn(const std::string& name, const clause::Value& value, bool fromCallbacks = false);
  // Whether an update changes the named columns (any column when none).
  bool Changed(const std::vector<std::string>& names = {});

 private:
  void AddSubQuery(clause::Writer& w, const std::shared_ptr<velmar::DB>& h);
};

}  // namespace norq::velmar
