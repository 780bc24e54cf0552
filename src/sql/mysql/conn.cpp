/*
 * Runs statements on a libmariadb handle through the library's start/continue calls, so that a
 * wait for the server can end with the caller's context. Exec and Query go through RunArgs, which
 * writes arguments into the text, to Run, which sends it and reads the results; Begin, Commit and
 * Rollback call Run directly. Drive does the waiting for Connect, Run and Ping. Two flags tie
 * these together: cancelled_ marks the current statement as cut off, so its caller gets the
 * context's error, while broken_ is never cleared once set and makes later statements answer
 * ErrBadConn.
 */
#include "sql/mysql/conn.h"

#include <fmt/format.h>
#include <sys/socket.h>

#include <charconv>

#include "runtime/blocking_region.h"
#include "sql/errors.h"
#include "sql/mysql/interpolate.h"
#include "sql/mysql/my_error.h"
#include "sql/mysql/types.h"

namespace norq::sql::mysql {
namespace {

// How long a killed statement may take to end before its connection is
// given up, and the limits of the side connection that kills it.
constexpr auto kCancelGrace = std::chrono::seconds(5);
constexpr unsigned kKillTimeoutSec = 5;
// The largest statement text a connection keeps for the next one.
constexpr size_t kKeptStatementBytes = size_t{8} << 20;

struct HostPort {
  std::string host;
  unsigned port = 0;
  std::string socket;
};

// Splits at the last colon, so the colons inside a bracketed IPv6 address stay with the host:
// "[::1]:3306" gives host "::1" and port 3306. A unix address fills socket instead and leaves port
// at 0.
HostPort Split(const Config& cfg) {
  HostPort hp;
  if (cfg.Net == "unix") {
    // The client library takes the socket path for the host "localhost"; another host name would
    // select TCP.
    hp.host = "localhost";
    hp.socket = cfg.Addr;
    return hp;
  }
  size_t colon = cfg.Addr.rfind(':');
  hp.host = cfg.Addr.substr(0, colon);
  if (hp.host.size() >= 2 && hp.host.front() == '[')
    hp.host = hp.host.substr(1, hp.host.size() - 2);
  std::string_view port = std::string_view(cfg.Addr).substr(colon + 1);
  std::from_chars(port.data(), port.data() + port.size(), hp.port);
  return hp;
}

// A prepared statement that exists only in this process: it keeps the text and sends it whole,
// arguments written in, on each call. It borrows the connection and must not outlive it.
class MyStmt final : public driver::Stmt {
 public:
  MyStmt(driver::Conn* conn, std::string query)
      : conn_(conn), query_(std::move(query)), params_(CountPlaceholders(query_)) {}
  int NumInput() const override { return params_; }
  base::Error Exec(const base::Context& ctx, const std::vector<Value>& args,
                   driver::ExecResult* out) override {
    return conn_->Exec(ctx, query_, args, out);
  }
  base::Error Query(const base::Context& ctx, const std::vector<Value>& args,
                    driver::ResultSet* out) override {
    return conn_->Query(ctx, query_, args, out);
  }
  // The server holds nothing for this statement, so there is nothing to release.
  base::Error Close() override { return {}; }

 private:
  driver::Conn* conn_;
  // Declared before params_ because members initialize in declaration order and params_ is counted
  // from this one.
  std::string query_;
  int params_;
};

}  // namespace

base::Error MyConn::Connect(const base::Context& ctx, std::shared_ptr<const Config> cfg,
                            std::unique_ptr<driver::Conn>* out) {
  if (ctx.IsDone()) return ctx.Err();
  MYSQL* m = mysql_init(nullptr);
  if (m == nullptr) return base::New("mysql: out of memory");
  // From here conn owns the handle, so each early return below closes it through the destructor.
  std::unique_ptr<MyConn> conn(new MyConn(m, cfg));
  // While this is set, Drive gives up as soon as the context ends instead of sending KILL QUERY,
  // as there is no statement to kill yet.
  conn->connecting_ = true;
  // Has to come before the first start call, which needs the separate stack this option sets up.
  mysql_options(m, MYSQL_OPT_NONBLOCK, nullptr);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, cfg->Charset.c_str());
  // The library takes whole seconds, so the value is cut down but never below 1: 2.9 s becomes 2
  // and 300 ms becomes 1.
  unsigned timeout =
      static_cast<unsigned>(std::max<int64_t>(1, cfg->Timeout.Nanoseconds() / 1000000000));
  mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // LOAD DATA LOCAL would let the server read files of this process.
  my_bool no = 0;
  mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &no);
  HostPort hp = Split(*cfg);
  MYSQL* ret = nullptr;
  int status;
  {
    runtime::BlockingRegion region;
    status =
        mysql_real_connect_start(&ret, m, hp.host.c_str(), cfg->User.c_str(), cfg->Passwd.c_str(),
                                 cfg->DBName.empty() ? nullptr : cfg->DBName.c_str(), hp.port,
                                 hp.socket.empty() ? nullptr : hp.socket.c_str(), 0);
  }
  if (base::Error err = conn->Drive(
          ctx, status, [&](int ready) { return mysql_real_connect_cont(&ret, m, ready); })) {
    return err;
  }
  // Drive reports only a wait that failed; whether the server accepted the login shows in ret.
  if (ret == nullptr) return conn->ServerError();
  conn->connecting_ = false;
  *out = std::move(conn);
  return {};
}

MyConn::~MyConn() {
  runtime::BlockingRegion region;
  // mysql_close sends a farewell to the server. Shutting the socket down first makes that write
  // fail at once rather than block on a peer that no longer reads.
  if (broken_) ::shutdown(mysql_get_socket(m_), SHUT_RDWR);
  mysql_close(m_);
}

// Reads the error the handle stored last, so it must run before another call on m_. A duplicate
// key (1062) leaves the connection usable; a lost connection (2013) falls in the client range and
// marks it broken.
base::Error MyConn::ServerError() {
  unsigned no = mysql_errno(m_);
  // 2000-2999 are the client library's own errors: the connection is lost
  // or unusable.
  if (no >= 2000 && no < 3000) broken_ = true;
  return base::Error::From<MySQLError>(static_cast<uint16_t>(no), mysql_sqlstate(m_),
                                       mysql_error(m_));
}

// Needs a second connection because m_ is in the middle of a statement and can carry nothing else.
// Failures are ignored: if the kill does not get through, the grace period in Drive decides.
void MyConn::KillQuery() {
  unsigned long id = mysql_thread_id(m_);
  HostPort hp = Split(*cfg_);
  runtime::BlockingRegion region;
  MYSQL* k = mysql_init(nullptr);
  if (k == nullptr) return;
  unsigned t = kKillTimeoutSec;
  mysql_options(k, MYSQL_OPT_CONNECT_TIMEOUT, &t);
  mysql_options(k, MYSQL_OPT_READ_TIMEOUT, &t);
  mysql_options(k, MYSQL_OPT_WRITE_TIMEOUT, &t);
  if (mysql_real_connect(k, hp.host.c_str(), cfg_->User.c_str(), cfg_->Passwd.c_str(), nullptr,
                         hp.port, hp.socket.empty() ? nullptr : hp.socket.c_str(), 0) != nullptr) {
    std::string kill = "KILL QUERY " + std::to_string(id);
    mysql_real_query(k, kill.data(), kill.size());
  }
  mysql_close(k);
}

// Success means only that the library call ended; its own result is left for the caller to check,
// as is cancelled_. Each error return has set broken_, because the call is still suspended and the
// handle cannot start another.
base::Error MyConn::Drive(const base::Context& ctx, int status,
                          const std::function<int(int)>& cont) {
  while (status != 0) {
    int fd = mysql_get_socket(m_);
    bool write = (status & MYSQL_WAIT_WRITE) != 0 && (status & MYSQL_WAIT_READ) == 0;
    std::optional<SocketWaiter::Clock::time_point> until;
    // The library's own time limit. When it passes, the library is resumed with MYSQL_WAIT_TIMEOUT
    // so that it can fail the call itself.
    if (status & MYSQL_WAIT_TIMEOUT) {
      until =
          SocketWaiter::Clock::now() + std::chrono::milliseconds(mysql_get_timeout_value_ms(m_));
    }
    SocketWaiter::Outcome o;
    if (!cancelled_) {
      o = waiter_.Wait(ctx, fd, write, until);
      if (o == SocketWaiter::Outcome::kContextDone) {
        if (connecting_) {
          broken_ = true;
          return ctx.Err();
        }
        cancelled_ = true;
        // Set before KillQuery, so the time spent on the side connection counts against the grace
        // period.
        grace_until_ = SocketWaiter::Clock::now() + kCancelGrace;
        KillQuery();
        // status is unchanged, so the loop waits for the same event again, now on the cancelled
        // branch.
        continue;
      }
    } else {
      // The earlier limit wins. With 2 s left for the library and 3 s of grace, the wait ends
      // after 2 s, the grace test below fails and the library gets its time-out.
      auto limit = until ? std::min(*until, grace_until_) : grace_until_;
      // The caller's context has already ended and would cut this wait off at once.
      o = waiter_.Wait(base::Background(), fd, write, limit);
      if (o == SocketWaiter::Outcome::kTimedOut && SocketWaiter::Clock::now() >= grace_until_) {
        broken_ = true;
        return ctx.Err();
      }
    }
    int ready;
    if (o == SocketWaiter::Outcome::kReady) {
      ready = write ? MYSQL_WAIT_WRITE : MYSQL_WAIT_READ;
    } else if (o == SocketWaiter::Outcome::kTimedOut) {
      ready = MYSQL_WAIT_TIMEOUT;
    } else {
      broken_ = true;
      return base::New("mysql: waiting for the server failed");
    }
    runtime::BlockingRegion region;
    status = cont(ready);
  }
  return {};
}

// Sends one statement and reads all it returns, so the connection is ready for the next. Either
// output may be null when the caller does not want it.
base::Error MyConn::Run(const base::Context& ctx, std::string_view sql, driver::ResultSet* rs,
                        driver::ExecResult* er) {
  // Nothing has been sent yet, which is what allows the pool to retry on another connection.
  if (broken_) return ErrBadConn;
  if (ctx.IsDone()) return ctx.Err();
  // Left over from an earlier statement, this would make Drive treat the new one as cancelled,
  // with an expired grace period.
  cancelled_ = false;
  int rc = 0;
  int status;
  {
    runtime::BlockingRegion region;
    status = mysql_real_query_start(&rc, m_, sql.data(), sql.size());
  }
  if (base::Error err =
          Drive(ctx, status, [&](int ready) { return mysql_real_query_cont(&rc, m_, ready); })) {
    return err;
  }
  if (rc != 0) {
    // Called for a cancelled statement too, since it also records a lost connection. The caller
    // then gets the context's error in place of the server's report of the kill.
    base::Error err = ServerError();
    return cancelled_ ? ctx.Err() : err;
  }
  if (mysql_field_count(m_) > 0) {
    MYSQL_RES* res = nullptr;
    {
      runtime::BlockingRegion region;
      status = mysql_store_result_start(&res, m_);
    }
    if (base::Error err = Drive(
            ctx, status, [&](int ready) { return mysql_store_result_cont(&res, m_, ready); })) {
      return err;
    }
    if (res == nullptr) {
      base::Error err = ServerError();
      return cancelled_ ? ctx.Err() : err;
    }
    base::Error err;
    // The rows have been fetched from the server even when rs is null; then they are just freed.
    if (rs != nullptr) err = ReadResult(res, cfg_->ParseTime, rs);
    mysql_free_result(res);
    if (err) return err;
  } else if (rs != nullptr) {
    *rs = driver::ResultSet{};
  }
  // Taken before the loop below, where each further result overwrites these figures in the handle.
  // An insert id of 0 means that the statement generated none.
  if (er != nullptr) {
    er->rows_affected = static_cast<int64_t>(mysql_affected_rows(m_));
    er->has_last_insert_id = true;
    er->last_insert_id = static_cast<int64_t>(mysql_insert_id(m_));
  }
  // A procedure's further result sets are read and dropped, or the next
  // statement on this connection would find the protocol out of step.
  while (mysql_more_results(m_)) {
    {
      runtime::BlockingRegion region;
      status = mysql_next_result_start(&rc, m_);
    }
    if (base::Error err =
            Drive(ctx, status, [&](int ready) { return mysql_next_result_cont(&rc, m_, ready); })) {
      return err;
    }
    // mysql_next_result gives 0 for another result, -1 for none and a positive value for an error.
    if (rc > 0) {
      base::Error err = ServerError();
      return cancelled_ ? ctx.Err() : err;
    }
    if (mysql_field_count(m_) > 0) {
      MYSQL_RES* extra = nullptr;
      {
        runtime::BlockingRegion region;
        status = mysql_store_result_start(&extra, m_);
      }
      if (base::Error err = Drive(
              ctx, status, [&](int ready) { return mysql_store_result_cont(&extra, m_, ready); })) {
        return err;
      }
      if (extra != nullptr) mysql_free_result(extra);
    }
  }
  // The statement may have finished before the kill reached it. The context's error is still
  // returned, though its effects on the data may stand.
  if (cancelled_) return ctx.Err();
  return {};
}

base::Error MyConn::RunArgs(const base::Context& ctx, std::string_view query,
                            const std::vector<Value>& args, driver::ResultSet* rs,
                            driver::ExecResult* er) {
  if (args.empty()) return Run(ctx, query, rs, er);
  // In this server mode a backslash is an ordinary character, so \' would end a literal. The flag
  // comes with the server's replies and so follows a change of the session's mode.
  bool nbe = (m_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
  if (base::Error err = Interpolate(query, args, nbe, &interpolated_)) return err;
  base::Error err = Run(ctx, interpolated_, rs, er);
  // Must wait until Run has finished reading the buffer. Swapping with an empty string gives the
  // memory back, which clear() would not: a 20 MiB statement is released, a 1 MiB one is kept.
  if (interpolated_.capacity() > kKeptStatementBytes) std::string().swap(interpolated_);
  return err;
}

base::Error MyConn::Exec(const base::Context& ctx, std::string_view query,
                         const std::vector<Value>& args, driver::ExecResult* out) {
  return RunArgs(ctx, query, args, nullptr, out);
}

base::Error MyConn::Query(const base::Context& ctx, std::string_view query,
                          const std::vector<Value>& args, driver::ResultSet* out) {
  return RunArgs(ctx, query, args, out, nullptr);
}

// Makes no round trip, so a syntax error in the text shows up at the first Exec or Query.
base::Error MyConn::Prepare(const base::Context&, std::string_view query,
                            std::unique_ptr<driver::Stmt>* out) {
  if (broken_) return ErrBadConn;
  *out = std::make_unique<MyStmt>(this, std::string(query));
  return {};
}

base::Error MyConn::Begin(const base::Context& ctx, const TxOptions& opts) {
  if (opts.Isolation != IsolationLevel::kDefault) {
    std::string_view level = IsolationSQL(opts.Isolation);
    if (level.empty()) {
      return base::New(
          fmt::format("sql: isolation level {} is not supported", IsolationName(opts.Isolation)));
    }
    // Without SESSION or GLOBAL this sets the level for the next transaction only, so it must go
    // out just before START TRANSACTION on the same connection.
    if (base::Error err =
            Run(ctx, "SET TRANSACTION ISOLATION LEVEL " + std::string(level), nullptr, nullptr)) {
      return err;
    }
  }
  return Run(ctx, opts.ReadOnly ? "START TRANSACTION READ ONLY" : "START TRANSACTION", nullptr,
             nullptr);
}

base::Error MyConn::Commit(const base::Context& ctx) {
  return Run(ctx, "COMMIT", nullptr, nullptr);
}

base::Error MyConn::Rollback(const base::Context& ctx) {
  return Run(ctx, "ROLLBACK", nullptr, nullptr);
}

base::Error MyConn::Ping(const base::Context& ctx) {
  if (broken_) return ErrBadConn;
  if (ctx.IsDone()) return ctx.Err();
  cancelled_ = false;
  int rc = 0;
  int status;
  {
    runtime::BlockingRegion region;
    status = mysql_ping_start(&rc, m_);
  }
  if (base::Error err =
          Drive(ctx, status, [&](int ready) { return mysql_ping_cont(&rc, m_, ready); })) {
    return err;
  }
  if (rc != 0) return ServerError();
  if (cancelled_) return ctx.Err();
  return {};
}

// Meant for a connection between statements: during one, readable data could be the reply. A
// negative answer is stored in broken_ and stays.
bool MyConn::IsValid() {
  if (broken_) return false;
  // The server never speaks first on an idle connection: anything to read
  // is its goodbye (a kill, a time-out, a restart).
  if (SocketReadable(mysql_get_socket(m_))) {
    broken_ = true;
    return false;
  }
  return true;
}

}  // namespace norq::sql::mysql
