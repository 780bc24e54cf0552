// Dialector: the SQL dialect a handle is opened with (PostgreSQL, MySQL),
// and the optional abilities the handle tests for when it needs them.
//
// The dialect alone decides quote characters and placeholder forms; the
// statement calls back into it for every identifier and bind variable.
//
// Thread-safety: a dialect is shared by every task using its handle; its
// operations must be safe to call concurrently.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "velmar/clause/expression.h"

namespace norq::velmar::schema {
struct Field;
}  // namespace norq::velmar::schema

namespace norq::velmar {

class DB;
class Migrator;
class Statement;
struct Config;

class Dialector {
 public:
  virtual ~Dialector() = default;
  // Writes the placeholder of the variable just appended to stmt.Vars.
  virtual void BindVarTo(clause::Writer& w, Statement& stmt, const clause::Value& v) = 0;
  virtual std::string DataTypeOf(const schema::Field& f) = 0;
  virtual clause::ExprPtr DefaultValueOf(const schema::Field& f) = 0;
  // The statement with its variables written in, for logs.
  virtual std::string Explain(std::string_view sql, const clause::List& vars) = 0;
  // Called once by Open: sets the configuration's ConnPool and registers
  // the default callback chains.
  virtual base::Error Initialize(DB& db) = 0;
  virtual std::shared_ptr<velmar::Migrator> Migrator(DB& db) = 0;
  virtual std::string Name() const = 0;
  virtual void QuoteTo(clause::Writer& w, std::string_view identifier) = 0;
};

// A dialect that adjusts the configuration before Open fills defaults.
class DialectorApplier {
 public:
  virtual ~DialectorApplier() = default;
  virtual base::Error Apply(Config& config) = 0;
};

// A dialect that maps server errors onto the ORM's (unique violation to
// ErrDuplicatedKey).
class ErrorTranslator {
 public:
  virtual ~ErrorTranslator() = default;
  virtual base::Error Translate(const base::Error& err) = 0;
};

// A dialect whose SQL quotes text in its own way (backslash escapes,
// dollar quoting), so that raw SQL's parameters are looked for outside
// its literals as the server reads them.
class QuotingDialector {
 public:
  virtual ~QuotingDialector() = default;
  virtual const clause::SQLQuoting& Quoting() const = 0;
};

class SavePointerDialectorInterface {
 public:
  virtual ~SavePointerDialectorInterface() = default;
  virtual base::Error SavePoint(DB& tx, std::string_view name) = 0;
  virtual base::Error RollbackTo(DB& tx, std::string_view name) = 0;
};

}  // namespace norq::velmar
