/*
 * Collects what a database handle logs, and opens handles that log into such a collector. Each
 * traced statement, warning and error goes into its own list under one mutex, and the getters
 * return copies. A wrapper dialect passes its work to an inner one but supplies the generic
 * migrator, so tests can run that over Postgres.
 */
#include "testing_velmar_migrator_capture.h"

#include "dialect/postgres/dialector.h"
#include "velmar/migrator/migrator.h"

namespace norq::velmar::migrator::testing {

void Capture::Error(const base::Context&, std::string_view msg) const {
  std::lock_guard lock(mu_);
  errors_.emplace_back(msg);
}

std::shared_ptr<logger::Interface> Capture::LogMode(logger::LogLevel) const {
  // The level is ignored and the same object returned, so capturing goes on at every level.
  // shared_from_this needs the Capture to be owned by a shared_ptr.
  return std::const_pointer_cast<Capture>(shared_from_this());
}

void Capture::Trace(const base::Context&, base::Time, const logger::TraceFunc& fc,
                    const base::Error&) {
  // The SQL is produced before the lock is taken, so the callback never runs while mu_ is held.
  std::string sql = fc().first;
  std::lock_guard lock(mu_);
  statements_.push_back(std::move(sql));
}

void Capture::Warn(const base::Context&, std::string_view msg) const {
  std::lock_guard lock(mu_);
  warnings_.emplace_back(msg);
}

std::vector<std::string> Capture::Statements() const {
  std::lock_guard lock(mu_);
  return statements_;
}

std::vector<std::string> Capture::Warnings() const {
  std::lock_guard lock(mu_);
  return warnings_;
}

std::vector<std::string> Capture::Errors() const {
  std::lock_guard lock(mu_);
  return errors_;
}

void Capture::Clear() {
  std::lock_guard lock(mu_);
  statements_.clear();
  warnings_.clear();
  errors_.clear();
}

DBPtr OpenWith(std::shared_ptr<Dialector> dialect, std::shared_ptr<Capture> log, bool dry_run) {
  auto config = std::make_shared<velmar::Config>();
  config->DryRun = dry_run;
  config->DisableAutomaticPing = true;
  config->Logger = std::move(log);
  DBPtr db;
  base::Error err = Open(std::move(dialect), {config}, &db);
  // The error is dropped; a test sees a failed open only as a null handle.
  return err ? nullptr : db;
}

namespace {

class GenericDialect final : public Dialector {
 public:
  GenericDialect(std::shared_ptr<Dialector> inner, bool after)
      : inner_(std::move(inner)), after_(after) {}
  void BindVarTo(clause::Writer& w, Statement& stmt, const clause::Value& v) override {
    inner_->BindVarTo(w, stmt, v);
  }
  std::string DataTypeOf(const schema::Field& f) override { return inner_->DataTypeOf(f); }
  clause::ExprPtr DefaultValueOf(const schema::Field& f) override {
    return inner_->DefaultValueOf(f);
  }
  std::string Explain(std::string_view sql, const clause::List& vars) override {
    return inner_->Explain(sql, vars);
  }
  base::Error Initialize(DB& db) override { return inner_->Initialize(db); }
  std::shared_ptr<velmar::Migrator> Migrator(DB& db) override {
    // The one override that does not forward to inner_, whose own migrator is thereby bypassed.
    migrator::Config c;
    c.CreateIndexAfterCreateTable = after_;
    c.DB = db.shared_from_this();
    // Read from the handle's config, not set to inner_, so the migrator uses the dialect
    // configured there.
    c.Dialector = db.Config->Dialector;
    return std::make_shared<migrator::Migrator>(std::move(c));
  }
  std::string Name() const override { return inner_->Name(); }
  void QuoteTo(clause::Writer& w, std::string_view identifier) override {
    inner_->QuoteTo(w, identifier);
  }

 private:
  std::shared_ptr<Dialector> inner_;
  bool after_;
};

}  // namespace

std::shared_ptr<Dialector> GenericOverPostgres(const std::string& dsn,
                                               bool createIndexAfterCreateTable) {
  return std::make_shared<GenericDialect>(dialect::postgres::Open(dsn),
                                          createIndexAfterCreateTable);
}

}  // namespace norq::velmar::migrator::testing
