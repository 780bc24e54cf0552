// MyConn: one libmariadb connection as a driver connection.
//
// libmariadb runs in its non-blocking mode; every wait for the server goes
// through a SocketWaiter, so it sits in a BlockingRegion and ends early
// when the caller's context ends. A statement cut off that way is killed
// on the server (KILL QUERY from a short-lived side connection) and the
// connection waits a grace period for the server to end it; a connection
// that does not recover is given up. Arguments are written into the text
// (interpolate.h) and prepared statements are kept on the client side.
//
// Thread-safety: used by one thread at a time.
#pragma once

#include <mysql.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/driver.h"
#include "sql/mysql/dsn.h"
#include "sql/socket_wait.h"

namespace norq::sql::mysql {

class MyConn final : public driver::Conn {
 public:
  static base::Error Connect(const base::Context& ctx, std::shared_ptr<const Config> cfg,
                             std::unique_ptr<driver::Conn>* out);
  ~MyConn() override;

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

 private:
  MyConn(MYSQL* m, std::shared_ptr<const Config> cfg) : m_(m), cfg_(std::move(cfg)) {}
  // Drives a started non-blocking call to its end; cont resumes it with the
  // events that occurred and returns what it waits for next.
  base::Error Drive(const base::Context& ctx, int status, const std::function<int(int)>& cont);
  base::Error Run(const base::Context& ctx, std::string_view sql, driver::ResultSet* rs,
                  driver::ExecResult* er);
  base::Error RunArgs(const base::Context& ctx, std::string_view query,
                      const std::vector<Value>& args, driver::ResultSet* rs,
                      driver::ExecResult* er);
  base::Error ServerError();
  void KillQuery();

  MYSQL* m_;
  const std::shared_ptr<const Config> cfg_;
  SocketWaiter waiter_;
  bool broken_ = false;
  bool connecting_ = false;
  bool cancelled_ = false;
  SocketWaiter::Clock::time_point grace_until_{};
  // The last statement with its arguments written in, kept (up to a bound)
  // for the next one: a writer's statements are alike in size, and memory
  // handed back to the allocator after each is faulted in afresh.
  std::string interpolated_;
};

}  // namespace norq::sql::mysql
