// Test support for the ORM's own tests: a dialect that needs no server
// ("" quoting, $n bind variables, Explain as the bare text), a logger that
// keeps every line and trace it receives, and pools that count pings and
// transactions.
//
// Thread-safety: RecordingLogger guards its lines; the fakes are otherwise
// used by one test thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velmar/db.h"
#include "velmar/dialector.h"
#include "velmar/logger/logger.h"

namespace norq::velmar::testing {

class FakeDialect : public Dialector {
 public:
  void BindVarTo(clause::Writer& w, Statement& stmt, const clause::Value& v) override;
  std::string DataTypeOf(const schema::Field&) override { return ""; }
  clause::ExprPtr DefaultValueOf(const schema::Field&) override;
  std::string Explain(std::string_view sql, const clause::List&) override {
    return std::string(sql);
  }
  // Sets Pool as the configuration's pool, then runs OnInitialize.
  base::Error Initialize(DB& db) override;
  std::shared_ptr<velmar::Migrator> Migrator(DB&) override { return nullptr; }
  std::string Name() const override { return "fake"; }
  void QuoteTo(clause::Writer& w, std::string_view id) override;

  std::shared_ptr<ConnPool> Pool;
  base::Error InitializeError;
  std::function<void(DB&)> OnInitialize;
};

// A pool that answers every statement with an error and counts pings.
class FakePool : public ConnPool, public Pinger {
 public:
  base::Error ExecContext(const base::Context&, std::string_view, const std::vector<sql::Value>&,
                          sql::Result*) override;
  base::Error PrepareContext(const base::Context&, std::string_view,
                             std::shared_ptr<sql::Stmt>*) override;
  base::Error QueryContext(const base::Context&, std::string_view, const std::vector<sql::Value>&,
                           sql::Rows*) override;
  sql::Row QueryRowContext(const base::Context&, std::string_view,
                           const std::vector<sql::Value>&) override;
  base::Error Ping(const base::Context&) override;

  int pings = 0;
  base::Error PingError;
};

class RecordingLogger : public logger::Interface {
 public:
  void Error(const base::Context&, std::string_view msg) const override { Add("error", msg); }
  void Info(const base::Context&, std::string_view msg) const override { Add("info", msg); }
  void Warn(const base::Context&, std::string_view msg) const override { Add("warn", msg); }
  std::shared_ptr<logger::Interface> LogMode(logger::LogLevel level) const override;
  void Trace(const base::Context&, base::Time, const logger::TraceFunc& fc,
             const base::Error& err) override;
  logger::LogLevel Level() const override { return level; }

  // "level: text" of every line, and the SQL of every trace.
  std::vector<std::string> Lines() const;
  std::vector<std::string> Traces() const;
  std::vector<base::Error> TraceErrors() const;

  logger::LogLevel level = logger::Warn;

 private:
  void Add(const char* level, std::string_view msg) const;
  mutable std::mutex mu_;
  mutable std::vector<std::string> lines_;
  std::vector<std::string> traces_;
  std::vector<base::Error> errs_;
};

}  // namespace norq::velmar::testing
