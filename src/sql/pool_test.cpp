// The pool's rules on a driver of the test's own, where a connection's
// health and the server's answers are under the test's control. The same
// rules against real servers are in the driver directories.
#include "sql/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sql/db.h"
#include "sql/errors.h"

namespace norq::sql {
namespace {

// Held through shared_ptr by the fixture, the connector and each connection, so the counts can
// still be read after the pool has destroyed a connection. The counters are atomic because some
// tests run statements on a second thread.
struct FakeState {
  std::atomic<int> connects{0};
  std::atomic<int> closes{0};
  // Exec answers ErrBadConn this many more times.
  std::atomic<int> bad_execs{0};
};

class FakeConn final : public driver::Conn {
 public:
  explicit FakeConn(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}
  // Closes are counted here, so the count rises when the pool really destroys the driver
  // connection, not when a handle is merely given back.
  ~FakeConn() override { ++s_->closes; }
  base::Error Exec(const base::Context& ctx, std::string_view query, const std::vector<Value>&,
                   driver::ExecResult* out) override {
    // Tested before bad_execs, so a call whose context has ended does not use up one of the
    // scripted failures.
    if (ctx.IsDone()) return ctx.Err();
    if (s_->bad_execs > 0) {
      --s_->bad_execs;
      // Without this the pool would see a valid connection on its return, keep it idle, and could
      // give the same one to the retry.
      valid_ = false;
      return ErrBadConn;
    }
    // Unlike the ErrBadConn case, this error is one WithConn does not retry: the caller sees it,
    // and the connection is still unfit for reuse.
    if (query == "break") {
      valid_ = false;
      return base::New("connection reset");
    }
    if (out != nullptr) out->rows_affected = 1;
    return {};
  }
  // Whatever the query, the answer is one row with the single column n holding 7, which
  // RowScanning relies on.
  base::Error Query(const base::Context&, std::string_view, const std::vector<Value>&,
                    driver::ResultSet* out) override {
    *out = driver::ResultSet{{{"n", "INT8"}}, {{Value(int64_t{7})}}};
    return {};
  }
  base::Error Prepare(const base::Context&, std::string_view,
                      std::unique_ptr<driver::Stmt>*) override {
    return base::New("not used");
  }
  base::Error Begin(const base::Context&, const TxOptions&) override { return {}; }
  base::Error Commit(const base::Context&) override { return {}; }
  base::Error Rollback(const base::Context&) override { return {}; }
  base::Error Ping(const base::Context&) override { return {}; }
  bool IsValid() override { return valid_; }
  void Invalidate() { valid_ = false; }

 private:
  std::shared_ptr<FakeState> s_;
  bool valid_ = true;
};

class FakeConnector final : public driver::Connector {
 public:
  explicit FakeConnector(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}
  base::Error Connect(const base::Context& ctx, std::unique_ptr<driver::Conn>* out) override {
    // An attempt with an ended context fails before it is counted, so connects holds successful
    // opens only.
    if (ctx.IsDone()) return ctx.Err();
    ++s_->connects;
    *out = std::make_unique<FakeConn>(s_);
    return {};
  }
  std::string_view DriverName() const override { return "fake"; }

 private:
  std::shared_ptr<FakeState> s_;
};

class PoolTest : public ::testing::Test {
 protected:
  // Must stay declared before db_, whose initializer reads it; members are initialized in
  // declaration order. Each test gets a fresh state and pool, so counts start at zero.
  std::shared_ptr<FakeState> state_ = std::make_shared<FakeState>();
  std::shared_ptr<DB> db_ = OpenDB(std::make_shared<FakeConnector>(state_));
};

TEST_F(PoolTest, ReusesIdleConnectionsUpToMaxIdle) {
  db_->SetMaxIdleConns(1);
  std::unique_ptr<Conn> a, b;
  ASSERT_FALSE(db_->Conn(base::Background(), &a));
  ASSERT_FALSE(db_->Conn(base::Background(), &b));
  a->Close();
  b->Close();  // beyond the idle bound: closed
  EXPECT_EQ(state_->closes, 1);
  // An Error tests true when it holds a failure, hence ASSERT_FALSE for success. The five
  // statements run one after another on the one idle connection, so connects stays at the 2 opened
  // for a and b.
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(db_->ExecContext(base::Background(), "x"));
  EXPECT_EQ(state_->connects, 2);
  DBStats st = db_->Stats();
  EXPECT_EQ(st.OpenConnections, 1);
  EXPECT_EQ(st.Idle, 1);
  EXPECT_EQ(st.MaxIdleClosed, 1);
}

TEST_F(PoolTest, MaxOpenBlocksUntilAConnectionIsFreed) {
  db_->SetMaxOpenConns(1);
  std::unique_ptr<Conn> held;
  ASSERT_FALSE(db_->Conn(base::Background(), &held));
  std::atomic<bool> done{false};
  // Not atomic: the waiter writes it and the test reads it only after join, which orders the two.
  base::Error err;
  std::thread waiter([&] {
    err = db_->ExecContext(base::Background(), "x");
    done = true;
  });
  // The waiter counts itself before it blocks; on a loaded machine its
  // thread may take a while to get there.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The deadline keeps the test from looping forever should the statement never have to wait.
  while (db_->Stats().WaitCount == 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Leaves the waiter time to finish wrongly, so that the check of done means something while held
  // still owns the only connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done);
  held->Close();
  waiter.join();
  EXPECT_FALSE(err) << err.Message();
  // The waiter was served with the very connection held gave back; a second connect would mean the
  // bound was passed.
  EXPECT_EQ(state_->connects, 1);
  EXPECT_EQ(db_->Stats().WaitCount, 1);
}

TEST_F(PoolTest, WaiterGivesUpWhenItsContextEnds) {
  db_->SetMaxOpenConns(1);
  std::unique_ptr<Conn> held;
  ASSERT_FALSE(db_->Conn(base::Background(), &held));
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::milliseconds(30));
  // Runs on the test's own thread while held keeps the only connection, so nothing but the 30 ms
  // deadline can end the wait.
  base::Error err = db_->ExecContext(ctx, "x");
  EXPECT_TRUE(base::Is(err, base::DeadlineExceeded)) << err.Message();
  cancel();
  // The abandoned wait left nothing behind: the connection still comes back.
  held->Close();
  // With a bound of 1 and a context that never ends, this would hang if the returned connection
  // had gone to the abandoned waiter.
  EXPECT_FALSE(db_->ExecContext(base::Background(), "x"));
  EXPECT_EQ(db_->Stats().OpenConnections, 1);
}

TEST_F(PoolTest, BrokenConnectionsAreDroppedNotReused) {
  ASSERT_FALSE(db_->ExecContext(base::Background(), "x"));
  // Reuses the connection opened by the first statement and spoils it; it is closed on its return,
  // so the open count drops to 0 and the next statement needs a second connect.
  base::Error err = db_->ExecContext(base::Background(), "break");
  EXPECT_EQ(err.Message(), "connection reset");
  EXPECT_EQ(db_->Stats().OpenConnections, 0);
  ASSERT_FALSE(db_->ExecContext(base::Background(), "x"));
  EXPECT_EQ(state_->connects, 2);
}

TEST_F(PoolTest, BadConnRetriesOnAnotherConnection) {
  // Attempts one and two each open a connection and get ErrBadConn, the third opens another and
  // succeeds: 3 connects, with the last connection left idle.
  state_->bad_execs = 2;
  EXPECT_FALSE(db_->ExecContext(base::Background(), "x"));
  EXPECT_EQ(state_->connects, 3);
  // Three bad answers in a row exhaust the retries.
  state_->bad_execs = 3;
  EXPECT_TRUE(base::Is(db_->ExecContext(base::Background(), "x"), ErrBadConn));
}

TEST_F(PoolTest, ExpiredConnectionsAreNotHandedOut) {
  db_->SetConnMaxLifetime(std::chrono::milliseconds(20));
  ASSERT_FALSE(db_->ExecContext(base::Background(), "x"));
  // Twice the 20 ms lifetime, so the idle connection has surely expired when the next statement
  // asks for one.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  ASSERT_FALSE(db_->ExecContext(base::Background(), "x"));
  EXPECT_EQ(state_->connects, 2);
  EXPECT_EQ(db_->Stats().MaxLifetimeClosed, 1);
}

TEST_F(PoolTest, ClosedDBRefusesAndWakesWaiters) {
  db_->SetMaxOpenConns(1);
  std::unique_ptr<Conn> held;
  ASSERT_FALSE(db_->Conn(base::Background(), &held));
  base::Error err;
  std::thread waiter([&] { err = db_->ExecContext(base::Background(), "x"); });
  // Gives the waiter time to block. If it is slower than that, it finds the DB closed and still
  // gets ErrDBClosed, so the result is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  db_->Close();
  waiter.join();
  EXPECT_TRUE(base::Is(err, ErrDBClosed));
  held->Close();
  // Read only after held is closed, because its connection was in use when the DB closed.
  EXPECT_EQ(db_->Stats().OpenConnections, 0);
  EXPECT_TRUE(base::Is(db_->ExecContext(base::Background(), "x"), ErrDBClosed));
}

TEST_F(PoolTest, TxAndConnAreDoneAfterTheyEnd) {
  std::unique_ptr<Tx> tx;
  ASSERT_FALSE(db_->BeginTx(base::Background(), {}, &tx));
  ASSERT_FALSE(tx->Commit());
  EXPECT_TRUE(base::Is(tx->Commit(), ErrTxDone));
  EXPECT_TRUE(base::Is(tx->ExecContext(base::Background(), "x"), ErrTxDone));
  std::unique_ptr<Conn> c;
  ASSERT_FALSE(db_->Conn(base::Background(), &c));
  ASSERT_FALSE(c->Close());
  EXPECT_TRUE(base::Is(c->ExecContext(base::Background(), "x"), ErrConnDone));
  // Shows that both Tx and Conn gave their connections back and that the refused calls took none.
  EXPECT_EQ(db_->Stats().InUse, 0);
}

TEST_F(PoolTest, TxWhoseContextEndedRollsBack) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  std::unique_ptr<Tx> tx;
  ASSERT_FALSE(db_->BeginTx(ctx, {}, &tx));
  cancel();
  // The statement's own context is live, so ErrTxDone can only stem from the cancelled context
  // given to BeginTx. No Rollback is called, yet the connection must be back in the pool.
  EXPECT_TRUE(base::Is(tx->ExecContext(base::Background(), "x"), ErrTxDone));
  EXPECT_EQ(db_->Stats().InUse, 0);
}

TEST_F(PoolTest, RowScanning) {
  int64_t n = 0;
  EXPECT_FALSE(db_->QueryRowContext(base::Background(), "q").Scan(&n));
  EXPECT_EQ(n, 7);
  std::string s;
  int64_t extra;
  // One column against two destinations fails on the count; extra may stay uninitialized because
  // nothing reads it.
  EXPECT_EQ(db_->QueryRowContext(base::Background(), "q").Scan(&s, &extra).Message(),
            "sql: expected 1 destination arguments in Scan, not 2");
}

}  // namespace
}  // namespace norq::sql
