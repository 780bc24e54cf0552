#include "sql/postgres/conn.h"

#include <fmt/format.h>

#include <algorithm>

#include "runtime/blocking_region.h"
#include "sql/errors.h"
#include "sql/postgres/pg_error.h"
#include "sql/postgres/types.h"

namespace norq::sql::postgres {
namespace {

// How long a cancelled statement may take to end before its connection is
// given up.
constexpr auto kCancelGrace = std::chrono::seconds(5);
// The most a COPY hands libpq at once.
constexpr size_t kCopyChunk = 256 * 1024;
// How long closing a prepared statement may take.
constexpr base::Duration kCloseTimeout = std::chrono::seconds(10);

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

std::string Field(const PGresult* r, int code) {
  const char* v = PQresultErrorField(r, code);
  return v != nullptr ? v : "";
}

base::Error ServerError(const PGresult* r) {
  std::string code = Field(r, PG_DIAG_SQLSTATE);
  if (code.empty()) return base::New(TrimmedMessage(PQresultErrorMessage(r)));
  auto e = std::make_shared<PgError>();
  e->Severity = Field(r, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (e->Severity.empty()) e->Severity = Field(r, PG_DIAG_SEVERITY);
  e->Code = std::move(code);
  e->Msg = Field(r, PG_DIAG_MESSAGE_PRIMARY);
  e->Detail = Field(r, PG_DIAG_MESSAGE_DETAIL);
  e->Hint = Field(r, PG_DIAG_MESSAGE_HINT);
  e->SchemaName = Field(r, PG_DIAG_SCHEMA_NAME);
  e->TableName = Field(r, PG_DIAG_TABLE_NAME);
  e->ColumnName = Field(r, PG_DIAG_COLUMN_NAME);
  e->ConstraintName = Field(r, PG_DIAG_CONSTRAINT_NAME);
  return base::Error(std::move(e));
}

// The columns of a result, as its first rows' result describes them.
void ReadColumns(const PGresult* r, driver::ResultSet* rs) {
  int ncols = PQnfields(r);
  rs->columns.clear();
  rs->columns.reserve(ncols);
  for (int c = 0; c < ncols; ++c) {
    driver::Column col{PQfname(r, c), TypeName(PQftype(r, c)), {}, {}, {}};
    DescribeModifier(PQftype(r, c), PQfmod(r, c), &col);
    rs->columns.push_back(std::move(col));
  }
}

// Appends the rows of a result (one row each in single-row mode), or hands
// each to the result set's sink.
base::Error ReadRows(const PGresult* r, driver::ResultSet* rs) {
  int ncols = PQnfields(r);
  int nrows = PQntuples(r);
  // Single rows grow the list as push_back does; reserving one more each
  // time would copy the list at every row.
  if (nrows > 1 && rs->sink == nullptr) rs->rows.reserve(rs->rows.size() + nrows);
  for (int i = 0; i < nrows; ++i) {
    std::vector<Value> row(ncols);
    for (int c = 0; c < ncols; ++c) {
      if (PQgetisnull(r, i, c)) continue;
      std::string_view text(PQgetvalue(r, i, c), PQgetlength(r, i, c));
      if (base::Error err = DecodeText(PQftype(r, c), text, &row[c])) return err;
    }
    if (rs->sink != nullptr) {
      rs->sink->Row(std::move(row));
    } else {
      rs->rows.push_back(std::move(row));
    }
  }
  return {};
}

int64_t Affected(const PGresult* r) {
  const char* n = PQcmdTuples(const_cast<PGresult*>(r));
  return n != nullptr && *n != '\0' ? std::strtoll(n, nullptr, 10) : 0;
}

// The parameters of one extended-protocol request, alive until it is sent.
struct Params {
  std::vector<EncodedParam> encoded;
  std::vector<Oid> types;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;

  base::Error Encode(const std::vector<Value>& args) {
    encoded.resize(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      if (base::Error err = EncodeParam(args[i], static_cast<int>(i + 1), &encoded[i])) return err;
    }
    for (const auto& p : encoded) {
      types.push_back(p.type);
      values.push_back(p.is_null ? nullptr : p.data.c_str());
      lengths.push_back(static_cast<int>(p.data.size()));
      formats.push_back(p.binary ? 1 : 0);
    }
    return {};
  }
};

class PgStmt final : public driver::Stmt {
 public:
  PgStmt(PgConn* conn, std::string name, int params)
      : conn_(conn), name_(std::move(name)), params_(params) {}
  int NumInput() const override { return params_; }
  base::Error Exec(const base::Context& ctx, const std::vector<Value>& args,
                   driver::ExecResult* out) override {
    if (base::Error err = CheckArgs(args)) return err;
    return conn_->RoundTrip(ctx, {PgConn::Request::kPrepared, name_, {}, &args}, nullptr, out,
                            nullptr);
  }
  base::Error Query(const base::Context& ctx, const std::vector<Value>& args,
                    driver::ResultSet* out) override {
    if (base::Error err = CheckArgs(args)) return err;
    return conn_->RoundTrip(ctx, {PgConn::Request::kPrepared, name_, {}, &args}, out, nullptr,
                            nullptr);
  }
  base::Error Close() override {
    auto [ctx, cancel] = base::WithTimeout(base::Background(), kCloseTimeout);
    std::string sql = "DEALLOCATE \"" + name_ + "\"";
    base::Error err = conn_->RoundTrip(ctx, {PgConn::Request::kSimple, sql, {}, nullptr}, nullptr,
                                       nullptr, nullptr);
    cancel();
    return err;
  }

 private:
  base::Error CheckArgs(const std::vector<Value>& args) const {
    if (static_cast<int>(args.size()) == params_) return {};
    return base::New(fmt::format("sql: expected {} arguments, got {}", params_, args.size()));
  }
  PgConn* conn_;
  std::string name_;
  int params_;
};

}  // namespace

PgConn::PgConn(PGconn* conn) : conn_(conn), cancel_(PQgetCancel(conn)) {
  PQsetnonblocking(conn_, 1);
  // Notices ("table does not exist, skipping") are not errors; libpq would
  // print them to standard error.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
}

PgConn::~PgConn() {
  if (cancel_ != nullptr) PQfreeCancel(cancel_);
  runtime::BlockingRegion region;
  PQfinish(conn_);
}

std::string PgConn::NextStmtName() { return fmt::format("norq_stmt_{}", ++stmt_seq_); }

base::Error PgConn::ConnError() {
  broken_ = true;
  return base::New(TrimmedMessage(PQerrorMessage(conn_)));
}

base::Error PgConn::Send(const Request& req) {
  std::string query(req.query);
  if (query.find('\0') != std::string::npos) {
    return base::New("sql: statement text holds a NUL byte");
  }
  Params p;
  if (req.args != nullptr) {
    if (base::Error err = p.Encode(*req.args)) return err;
  }
  int n = static_cast<int>(p.values.size());
  int ok = 0;
  switch (req.kind) {
    case Request::kSimple:
      ok = PQsendQuery(conn_, query.c_str());
      break;
    case Request::kParams:
      ok = PQsendQueryParams(conn_, query.c_str(), n, p.types.data(), p.values.data(),
                             p.lengths.data(), p.formats.data(), 0);
      break;
    case Request::kPrepare:
      ok = PQsendPrepare(conn_, std::string(req.stmt_name).c_str(), query.c_str(), 0, nullptr);
      break;
    case Request::kDescribe:
      ok = PQsendDescribePrepared(conn_, query.c_str());
      break;
    case Request::kPrepared:
      ok = PQsendQueryPrepared(conn_, query.c_str(), n, p.values.data(), p.lengths.data(),
                               p.formats.data(), 0);
      break;
  }
  if (ok == 1) return {};
  if (PQstatus(conn_) != CONNECTION_OK) {
    broken_ = true;
    return ErrBadConn;
  }
  return base::New(TrimmedMessage(PQerrorMessage(conn_)));
}

base::Error PgConn::AwaitResult(const base::Context& ctx) {
  int fd = PQsocket(conn_);
  for (;;) {
    int flushed = PQflush(conn_);
    if (flushed < 0) return ConnError();
    if (flushed == 0 && !PQisBusy(conn_)) return {};
    SocketWaiter::Outcome o;
    if (!cancelled_) {
      o = waiter_.Wait(ctx, fd, flushed == 1);
      if (o == SocketWaiter::Outcome::kContextDone) {
        if (base::Error err = CancelOnServer()) return err;
        continue;
      }
    } else {
      o = waiter_.Wait(base::Background(), fd, flushed == 1, grace_until_);
    }
    if (o != SocketWaiter::Outcome::kReady) {
      broken_ = true;
      return base::New("postgres: the server did not answer in time");
    }
    if (flushed == 0 && PQconsumeInput(conn_) == 0) return ConnError();
  }
}

base::Error PgConn::RoundTrip(const base::Context& ctx, const Request& req, driver::ResultSet* rs,
                              driver::ExecResult* er, int* params) {
  if (broken_ || PQstatus(conn_) != CONNECTION_OK) {
    broken_ = true;
    return ErrBadConn;
  }
  if (ctx.IsDone()) return ctx.Err();
  cancelled_ = false;
  if (base::Error err = Send(req)) return err;
  // Rows come one by one, each decoded and its text given up before the
  // next: libpq would otherwise hold the whole result's text beside its
  // decoded rows, twice a listing of large documents.
  if (rs != nullptr && req.kind != Request::kPrepare && req.kind != Request::kDescribe) {
    (void)PQsetSingleRowMode(conn_);
  }
  return ReadResults(ctx, rs, er, params);
}

base::Error PgConn::ReadResults(const base::Context& ctx, driver::ResultSet* rs,
                                driver::ExecResult* er, int* params) {
  base::Error first_err;
  // The first statement's rows: single rows, then the result that ends
  // them (all of them at once when single-row mode is off).
  bool got_rows = false;
  bool in_rows = false;
  for (;;) {
    if (base::Error err = AwaitResult(ctx)) {
      if (cancelled_) return ctx.Err();
      return err;
    }
    ResultPtr res(PQgetResult(conn_));
    if (!res) break;
    switch (PQresultStatus(res.get())) {
      case PGRES_TUPLES_OK:
      case PGRES_SINGLE_TUPLE:
        if (rs != nullptr && !got_rows && !first_err) {
          if (!in_rows) {
            in_rows = true;
            rs->rows.clear();
            ReadColumns(res.get(), rs);
            if (rs->sink != nullptr) rs->sink->Columns(rs->columns);
          }
          try {
            if (base::Error err = ReadRows(res.get(), rs)) first_err = err;
          } catch (...) {
            // A sink that throws leaves the rest of the result unread.
            broken_ = true;
            throw;
          }
          if (PQresultStatus(res.get()) == PGRES_TUPLES_OK) got_rows = true;
        }
        if (er != nullptr) er->rows_affected = Affected(res.get());
        break;
      case PGRES_COMMAND_OK:
        if (er != nullptr) er->rows_affected = Affected(res.get());
        if (params != nullptr) *params = PQnparams(res.get());
        last_tag_ = PQcmdStatus(res.get());
        break;
      case PGRES_EMPTY_QUERY:
        break;
      case PGRES_COPY_IN:
        PQputCopyEnd(conn_, "COPY FROM STDIN is not supported");
        if (!first_err) first_err = base::New("sql: COPY FROM STDIN is not supported");
        break;
      case PGRES_FATAL_ERROR:
        if (!first_err) first_err = ServerError(res.get());
        break;
      default:
        if (!first_err) {
          // COPY TO STDOUT and the streaming modes leave the protocol in a
          // state this driver does not read; the connection is given up.
          broken_ = true;
          first_err = base::New(std::string("sql: unsupported result ") +
                                PQresStatus(PQresultStatus(res.get())));
          return first_err;
        }
        break;
    }
  }
  if (PQstatus(conn_) != CONNECTION_OK) broken_ = true;
  if (cancelled_) return ctx.Err();
  // Rows cut short by an error are no result.
  if (rs != nullptr && !got_rows && (in_rows || !first_err)) *rs = driver::ResultSet{};
  return first_err;
}

base::Error PgConn::CopyFrom(const base::Context& ctx, std::string_view query,
                             std::string_view data, driver::ExecResult* out) {
  if (broken_ || PQstatus(conn_) != CONNECTION_OK) {
    broken_ = true;
    return ErrBadConn;
  }
  if (ctx.IsDone()) return ctx.Err();
  cancelled_ = false;
  if (base::Error err = Send({Request::kSimple, query, {}, nullptr})) return err;
  if (base::Error err = AwaitResult(ctx)) {
    if (cancelled_) return ctx.Err();
    return err;
  }
  ResultPtr res(PQgetResult(conn_));
  if (!res || PQresultStatus(res.get()) != PGRES_COPY_IN) {
    // Refused before any input (a missing table), or not a COPY FROM
    // STDIN at all: the rest of the answer is read and dropped.
    base::Error first = res && PQresultStatus(res.get()) == PGRES_FATAL_ERROR
                            ? ServerError(res.get())
                            : base::New("sql: not a COPY FROM STDIN statement");
    res.reset();
    (void)ReadResults(ctx, nullptr, nullptr, nullptr);
    if (cancelled_) return ctx.Err();
    return first;
  }
  res.reset();
  for (size_t off = 0; off < data.size() && !cancelled_;) {
    int n = static_cast<int>(std::min(kCopyChunk, data.size() - off));
    int put = PQputCopyData(conn_, data.data() + off, n);
    if (put < 0) return ConnError();
    if (put == 1) {
      off += static_cast<size_t>(n);
    } else if (base::Error err = AwaitWritable(ctx)) {
      return err;
    }
  }
  // A context that ended mid-way aborts the COPY (the server was told to
  // cancel, and the input ends with CopyFail): the server rolls it back and
  // answers with an error, and the connection stays usable.
  for (;;) {
    int end = PQputCopyEnd(conn_, cancelled_ ? "the client cancelled the COPY" : nullptr);
    if (end < 0) return ConnError();
    if (end == 1) break;
    if (base::Error err = AwaitWritable(ctx)) return err;
  }
  return ReadResults(ctx, nullptr, out, nullptr);
}

base::Error PgConn::CancelOnServer() {
  cancelled_ = true;
  grace_until_ = SocketWaiter::Clock::now() + kCancelGrace;
  char buf[256];
  int sent;
  {
    runtime::BlockingRegion region;
    sent = PQcancel(cancel_, buf, sizeof buf);
  }
  if (sent != 0) return {};
  broken_ = true;
  return base::New(buf);
}

base::Error PgConn::AwaitWritable(const base::Context& ctx) {
  int fd = PQsocket(conn_);
  for (;;) {
    int flushed = PQflush(conn_);
    if (flushed < 0) return ConnError();
    if (flushed == 0) return {};
    SocketWaiter::Outcome o = cancelled_ ? waiter_.Wait(base::Background(), fd, true, grace_until_)
                                         : waiter_.Wait(ctx, fd, true);
    if (o == SocketWaiter::Outcome::kContextDone) {
      if (base::Error err = CancelOnServer()) return err;
      continue;
    }
    if (o != SocketWaiter::Outcome::kReady) {
      broken_ = true;
      return base::New("postgres: the server did not answer in time");
    }
  }
}

base::Error PgConn::Exec(const base::Context& ctx, std::string_view query,
                         const std::vector<Value>& args, driver::ExecResult* out) {
  Request req{args.empty() ? Request::kSimple : Request::kParams, query, {}, &args};
  return RoundTrip(ctx, req, nullptr, out, nullptr);
}

base::Error PgConn::Query(const base::Context& ctx, std::string_view query,
                          const std::vector<Value>& args, driver::ResultSet* out) {
  Request req{args.empty() ? Request::kSimple : Request::kParams, query, {}, &args};
  return RoundTrip(ctx, req, out, nullptr, nullptr);
}

base::Error PgConn::Prepare(const base::Context& ctx, std::string_view query,
                            std::unique_ptr<driver::Stmt>* out) {
  std::string name = NextStmtName();
  if (base::Error err =
          RoundTrip(ctx, {Request::kPrepare, query, name, nullptr}, nullptr, nullptr, nullptr)) {
    return err;
  }
  int params = 0;
  if (base::Error err =
          RoundTrip(ctx, {Request::kDescribe, name, {}, nullptr}, nullptr, nullptr, &params)) {
    return err;
  }
  *out = std::make_unique<PgStmt>(this, std::move(name), params);
  return {};
}

base::Error PgConn::Begin(const base::Context& ctx, const TxOptions& opts) {
  std::string sql = "BEGIN";
  if (opts.Isolation != IsolationLevel::kDefault) {
    std::string_view level = IsolationSQL(opts.Isolation);
    if (level.empty()) {
      return base::New(
          fmt::format("sql: isolation level {} is not supported", IsolationName(opts.Isolation)));
    }
    sql += " ISOLATION LEVEL ";
    sql += level;
  }
  if (opts.ReadOnly) sql += " READ ONLY";
  return Exec(ctx, sql, {}, nullptr);
}

base::Error PgConn::Commit(const base::Context& ctx) {
  last_tag_.clear();
  if (base::Error err = Exec(ctx, "COMMIT", {}, nullptr)) return err;
  // The server ends a failed transaction with ROLLBACK even when asked to
  // commit; that must not read as a successful commit.
  if (last_tag_ == "ROLLBACK") return base::New("commit unexpectedly resulted in rollback");
  return {};
}

base::Error PgConn::Rollback(const base::Context& ctx) {
  return Exec(ctx, "ROLLBACK", {}, nullptr);
}

base::Error PgConn::Ping(const base::Context& ctx) { return Exec(ctx, "", {}, nullptr); }

bool PgConn::IsValid() {
  if (broken_ || PQstatus(conn_) != CONNECTION_OK) return false;
  // An idle connection may have been told something (a notification, or
  // the FATAL notice of a terminated backend followed by the end of the
  // stream): read until nothing is left, so a closed one shows as closed.
  for (int i = 0; i < 8 && SocketReadable(PQsocket(conn_)); ++i) {
    if (PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK) {
      broken_ = true;
      return false;
    }
  }
  return true;
}

}  // namespace norq::sql::postgres
