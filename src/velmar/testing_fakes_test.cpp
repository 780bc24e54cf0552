/*
 * Supplies a dialect, a connection pool and a logger that stand in for real ones without a
 * database. Initialize hands the dialect's pool to the DB, statements on that pool fail with one
 * shared error, and the logger stores what it receives under a mutex and gives tests copies of it.
 */
#include "velmar/testing_fakes_test.h"

#include "velmar/clause/expr.h"
#include "velmar/statement.h"

namespace norq::velmar::testing {

namespace {

const base::Error& NoServer() {
  static const base::Error e = base::New("no server");
  return e;
}

}  // namespace

void FakeDialect::BindVarTo(clause::Writer& w, Statement& stmt, const clause::Value&) {
  // The number is the size of Vars at this moment, so a value must already be appended when it is
  // bound: with two values in Vars this writes $2.
  w.WriteString("$" + std::to_string(stmt.Vars.size()));
}

clause::ExprPtr FakeDialect::DefaultValueOf(const schema::Field&) {
  return std::make_shared<clause::Expr>("DEFAULT");
}

base::Error FakeDialect::Initialize(DB& db) {
  // The pool is set first so that OnInitialize sees it and may replace it. InitializeError comes
  // last, so both steps have taken effect even when a test asks for a failure.
  db.Config->ConnPool = Pool;
  if (OnInitialize) OnInitialize(db);
  return InitializeError;
}

void FakeDialect::QuoteTo(clause::Writer& w, std::string_view id) {
  w.WriteByte('"');
  for (char c : id) {
    // A quote inside the name is doubled, so a"b is written as "a""b" and cannot end the
    // identifier early.
    if (c == '"') w.WriteByte('"');
    w.WriteByte(c);
  }
  w.WriteByte('"');
}

base::Error FakePool::ExecContext(const base::Context&, std::string_view,
                                  const std::vector<sql::Value>&, sql::Result*) {
  return NoServer();
}
base::Error FakePool::PrepareContext(const base::Context&, std::string_view,
                                     std::shared_ptr<sql::Stmt>*) {
  return NoServer();
}
base::Error FakePool::QueryContext(const base::Context&, std::string_view,
                                   const std::vector<sql::Value>&, sql::Rows*) {
  return NoServer();
}
sql::Row FakePool::QueryRowContext(const base::Context&, std::string_view,
                                   const std::vector<sql::Value>&) {
  return sql::Row(NoServer(), sql::Rows());
}
base::Error FakePool::Ping(const base::Context&) {
  pings++;
  return PingError;
}

std::shared_ptr<logger::Interface> RecordingLogger::LogMode(logger::LogLevel l) const {
  // The copy starts with empty lists and its own mutex; what is logged through it does not show up
  // in this logger.
  auto copy = std::make_shared<RecordingLogger>();
  copy->level = l;
  return copy;
}

void RecordingLogger::Trace(const base::Context&, base::Time, const logger::TraceFunc& fc,
                            const base::Error& err) {
  // fc runs before the lock is taken, so a callback that logs to this same logger does not block
  // on mu_. Both lists then grow together, which keeps traces_[i] and errs_[i] about the same
  // call, also when err is empty.
  auto [sql, rows] = fc();
  std::lock_guard lock(mu_);
  traces_.push_back(sql);
  errs_.push_back(err);
}

void RecordingLogger::Add(const char* l, std::string_view msg) const {
  std::lock_guard lock(mu_);
  lines_.push_back(std::string(l) + ": " + std::string(msg));
}

std::vector<std::string> RecordingLogger::Lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::vector<std::string> RecordingLogger::Traces() const {
  std::lock_guard lock(mu_);
  return traces_;
}

std::vector<base::Error> RecordingLogger::TraceErrors() const {
  std::lock_guard lock(mu_);
  return errs_;
}

}  // namespace norq::velmar::testing
