// PgConn: one libpq connection as a driver connection, and its prepared
// statements.
//
// libpq runs in non-blocking mode; every wait for the server goes through
// a SocketWaiter, so it sits in a BlockingRegion and ends early when the
// caller's context ends. Statements without arguments go out in the simple
// protocol (several statements in one text allowed), statements with
// arguments in the extended protocol.
//
// COPY ... FROM STDIN takes its input through CopyFrom; a COPY whose
// context ends mid-way is cancelled and its input ended with CopyFail, so
// the server rolls it back and the connection stays usable.
//
// Thread-safety: used by one thread at a time.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/driver.h"
#include "sql/socket_wait.h"

namespace norq::sql::postgres {

class PgConn final : public driver::Conn, public driver::Copier {
 public:
  // Takes ownership of an established connection.
  explicit PgConn(PGconn* conn);
  ~PgConn() override;

  base::Error Exec(const base::Context& ctx, std::string_view query, const std::vector<Value>& args,
                   driver::ExecResult* out) override;
  base::Error Query(const base::Context& ctx, std::string_view query,
                    const std::vector<Value>& args, driver::ResultSet* out) override;
  base::Error Prepare(const base::Context& ctx, std::string_view query,
                      std::unique_ptr<driver::Stmt>* out) override;
  base::Error Begin(const base::Context& ctx, const TxOptions& opts) override;
  base::Error Commit(const base::Context& ctx) override;
  base::Error Rollback(const base::Context& ctx) override;
  base::Error Ping(const base::Context& ctx) override;
  bool IsValid() override;
  base::Error CopyFrom(const base::Context& ctx, std::string_view query, std::string_view data,
                       driver::ExecResult* out) override;

  // What one round trip sends.
  struct Request {
    enum Kind { kSimple, kParams, kPrepare, kDescribe, kPrepared } kind = kSimple;
    std::string_view query;      // text, or the statement name for kDescribe/kPrepared
    std::string_view stmt_name;  // kPrepare
    const std::vector<Value>* args = nullptr;
  };
  // Sends the request and reads every result. rs (may be null) receives the
  // first row set; er (may be null) the affected rows of the last command;
  // params (may be null) the parameter count of a described statement.
  base::Error RoundTrip(const base::Context& ctx, const Request& req, driver::ResultSet* rs,
                        driver::ExecResult* er, int* params);
  std::string NextStmtName();

 private:
  base::Error Send(const Request& req);
  // Reads every result of the statement sent; as RoundTrip.
  base::Error ReadResults(const base::Context& ctx, driver::ResultSet* rs, driver::ExecResult* er,
                          int* params);
  // Flushes what libpq holds, waiting while the socket takes no more; when
  // ctx ends first the statement is cancelled on the server and the wait
  // goes on for the grace period (as AwaitResult).
  base::Error AwaitWritable(const base::Context& ctx);
  // Sends the cancel request and starts the grace period.
  base::Error CancelOnServer();
  // Flushes the request and waits until libpq can hand out the next
  // result. When ctx ends first the statement is cancelled on the server
  // and the wait goes on for a grace period (cancelled_ then tells).
  base::Error AwaitResult(const base::Context& ctx);
  base::Error ConnError();

  PGconn* conn_;
  PGcancel* cancel_;
  SocketWaiter waiter_;
  bool broken_ = false;
  bool cancelled_ = false;
  SocketWaiter::Clock::time_point grace_until_{};
  uint64_t stmt_seq_ = 0;
  std::string last_tag_;  // the command tag of the last command result
};

}  // namespace norq::sql::postgres
