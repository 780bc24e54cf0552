// The SQL client layer against the test MariaDB: values and NULLs both
// ways, server errors, statements cut off by their context (KILL QUERY),
// transactions, the pool's limit and connections the server killed.
#include "sql/db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "base/env.h"
#include "sql/errors.h"
#include "sql/mysql/connector.h"
#include "sql/mysql/my_error.h"

namespace norq::sql::mysql {
namespace {

using std::chrono::milliseconds;

// Gives each test its own DB and one table name to create as it likes. Tests in a process reuse
// that name, so the table is dropped both before and after each test.
class MyDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (base::Getenv("NORQ_TEST_MYSQL_HOST").empty()) {
      // With this variable set to 1 a missing server is a failure, so such a run cannot pass by
      // skipping its tests.
      if (base::Getenv("NORQ_TEST_REQUIRE_SERVICES") == "1")
        FAIL() << "NORQ_TEST_MYSQL_HOST is not set";
      GTEST_SKIP() << "NORQ_TEST_MYSQL_HOST is not set";
    }
    cfg_.User = base::Getenv("NORQ_TEST_MYSQL_USER");
    cfg_.Passwd = base::Getenv("NORQ_TEST_MYSQL_PASSWORD");
    cfg_.Addr = base::Getenv("NORQ_TEST_MYSQL_HOST") + ":" + base::Getenv("NORQ_TEST_MYSQL_PORT");
    cfg_.DBName = base::Getenv("NORQ_TEST_MYSQL_DB");
    cfg_.ParseTime = true;
    db_ = OpenDB(NewConnector(cfg_));
    // The process id keeps test processes that share a database out of each other's tables.
    table_ = "sqlplat_t" + std::to_string(::getpid());
    // Opening the DB connected nothing, so this statement is also the first contact with the
    // server.
    ASSERT_FALSE(Exec("DROP TABLE IF EXISTS " + table_));
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp as well, and db_ is then still null.
    if (db_) Exec("DROP TABLE IF EXISTS " + table_);
  }
  // An Error converts to true when it holds a failure, so ASSERT_FALSE around a call asserts that
  // it succeeded.
  base::Error Exec(const std::string& q, const std::vector<Value>& args = {}) {
    return db_->ExecContext(base::Background(), q, args);
  }
  // Starts from -1 so that a failed query cannot pass for an empty table. It runs on the pool,
  // outside a transaction a test holds open.
  int64_t Count() {
    int64_t n = -1;
    EXPECT_FALSE(
        db_->QueryRowContext(base::Background(), "SELECT count(*) FROM " + table_).Scan(&n));
    return n;
  }
  // The server's number for this connection, the same one that KILL takes.
  static int64_t Id(Conn& c) {
    int64_t id = 0;
    EXPECT_FALSE(c.QueryRowContext(base::Background(), "SELECT CONNECTION_ID()").Scan(&id));
    return id;
  }
  // Kills connections from one of its own and waits until they are gone.
  void Kill(const std::vector<int64_t>& ids) {
    // A separate DB, so the killing connection neither takes a place in the tested pool nor is
    // among its victims.
    auto admin = OpenDB(NewConnector(cfg_));
    for (int64_t id : ids) ASSERT_FALSE(admin->ExecContext(base::Background(), "KILL ?", {id}));
    // KILL only marks a connection, which goes away some time later. This polls up to 100 times,
    // 20 ms apart, so about 2 s, with a list such as "7,9" for two ids.
    for (int i = 0; i < 100; ++i) {
      int64_t left = 0;
      std::string list;
      for (int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
      ASSERT_FALSE(admin
                       ->QueryRowContext(base::Background(),
                                         "SELECT count(*) FROM information_schema.processlist "
                                         "WHERE id IN (" +
                                             list + ")")
                       .Scan(&left));
      if (left == 0) return;
      std::this_thread::sleep_for(milliseconds(20));
    }
    FAIL() << "connections survived KILL";
  }

  Config cfg_;
  std::shared_ptr<DB> db_;
  std::string table_;
};

TEST_F(MyDBTest, ValuesAndNullsOfEveryTypeBothWays) {
  ASSERT_FALSE(Exec("CREATE TABLE " + table_ +
                    " (id int PRIMARY KEY AUTO_INCREMENT, i bigint, u bigint unsigned, f double, "
                    "b boolean, t longtext, y longblob, ts datetime(6))"));
  // 12:30:15.123456 at two hours east of UTC, which is 10:30:15.123456 UTC. The fraction is whole
  // microseconds, so datetime(6) holds it without rounding.
  base::Time when =
      base::Time::FromCivil(2024, 2, 29, 12, 30, 15, 123456000, 7200, base::Time::Zone::kFixed, "");
  // The length is given because the first byte is NUL and would otherwise end the string. The
  // quote, backslash and question mark test the escaping.
  std::string bytes("\0\x01\xff'\\?", 6);
  Result r;
  // The integers sit at the ends of their ranges. The question marks inside the text and the bytes
  // must not be counted among the seven placeholders.
  ASSERT_FALSE(db_->ExecContext(
      base::Background(),
      "INSERT INTO " + table_ + " (i, u, f, b, t, y, ts) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {INT64_MIN, UINT64_MAX, -0.25, true, "it's \"q\" ü ?", reflect::Bytes(bytes), when}, &r));
  int64_t last = 0;
  ASSERT_FALSE(r.LastInsertId(&last));
  EXPECT_EQ(last, 1);
  ASSERT_FALSE(
      Exec("INSERT INTO " + table_ + " (i, u, f, b, t, y, ts) VALUES (?, ?, ?, ?, ?, ?, ?)",
           {Null{}, Null{}, Null{}, Null{}, Null{}, reflect::Bytes(), Null{}}));

  Rows rows;
  ASSERT_FALSE(db_->QueryContext(base::Background(),
                                 "SELECT i, u, f, b, t, y, ts FROM " + table_ + " ORDER BY id", {},
                                 &rows));
  std::vector<std::string> types;
  for (const auto& c : rows.ColumnTypes()) types.push_back(c.DatabaseTypeName());
  // The names come without the declared size: longtext reads as TEXT and longblob as BLOB, and
  // boolean is the server's alias for TINYINT.
  EXPECT_EQ(types, (std::vector<std::string>{"BIGINT", "UNSIGNED BIGINT", "DOUBLE", "TINYINT",
                                             "TEXT", "BLOB", "DATETIME"}));
  bool nullable = false;
  ASSERT_TRUE(rows.ColumnTypes()[0].Nullable(&nullable));
  EXPECT_TRUE(nullable);
  Rows ids;
  // A primary key column cannot be NULL, which gives the nullability check its negative case.
  ASSERT_FALSE(db_->QueryContext(base::Background(), "SELECT id FROM " + table_, {}, &ids));
  ASSERT_TRUE(ids.ColumnTypes()[0].Nullable(&nullable));
  EXPECT_FALSE(nullable);
  std::optional<int64_t> i;
  std::optional<uint64_t> u;
  std::optional<double> f;
  std::optional<bool> b;
  std::optional<std::string> t;
  reflect::Bytes y;
  std::optional<base::Time> ts;
  ASSERT_TRUE(rows.Next());
  ASSERT_FALSE(rows.Scan(&i, &u, &f, &b, &t, &y, &ts));
  EXPECT_EQ(i, INT64_MIN);
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_EQ(f, -0.25);
  EXPECT_EQ(b, true);
  EXPECT_EQ(t, "it's \"q\" ü ?");
  EXPECT_EQ(y.str(), bytes);
  ASSERT_TRUE(ts.has_value());
  EXPECT_TRUE(ts->Equal(when)) << ts->String();
  ASSERT_TRUE(rows.Next());
  // Scans into the variables that still hold the first row, so each NULL has to reset its target
  // and not merely leave it alone.
  ASSERT_FALSE(rows.Scan(&i, &u, &f, &b, &t, &y, &ts));
  EXPECT_FALSE(i || u || f || b || t || ts);
  // Bytes has no optional around it here; NULL arrives as its nil state.
  EXPECT_TRUE(y.IsNil());
}

TEST_F(MyDBTest, ServerErrors) {
  ASSERT_FALSE(Exec("CREATE TABLE " + table_ + " (id int PRIMARY KEY, v varchar(64))"));
  ASSERT_FALSE(Exec("INSERT INTO " + table_ + " VALUES (?, ?)", {1, "a"}));
  // The same key with another value, so the server refuses it and the table keeps one row.
  base::Error err = Exec("INSERT INTO " + table_ + " VALUES (?, ?)", {1, "b"});
  const auto* my = base::As<MySQLError>(err);
  ASSERT_NE(my, nullptr) << err.Message();
  EXPECT_EQ(my->Number, kDuplicateEntry);
  EXPECT_EQ(err.Message(), "Error 1062 (23000): Duplicate entry '1' for key 'PRIMARY'");
  int64_t n;
  // An empty result is no server error; it comes out of Scan as ErrNoRows.
  EXPECT_TRUE(base::Is(
      db_->QueryRowContext(base::Background(), "SELECT id FROM " + table_ + " WHERE id = ?", {2})
          .Scan(&n),
      ErrNoRows));
  // An injected quote stays inside its literal.
  ASSERT_FALSE(Exec("INSERT INTO " + table_ + " VALUES (?, ?)", {2, "x'); DROP TABLE t; --"}));
  // The first row and the one with the quote; the duplicate added nothing.
  EXPECT_EQ(Count(), 2);
}

TEST_F(MyDBTest, ProcedureResultsAreAllRead) {
  const std::string proc = table_ + "_p";
  ASSERT_FALSE(Exec("DROP PROCEDURE IF EXISTS " + proc));
  ASSERT_FALSE(Exec("CREATE PROCEDURE " + proc + "() BEGIN SELECT 1; SELECT 2; END"));
  int64_t first = 0;
  // The call returns two result sets and a closing status. Scan takes the first; the driver has to
  // read the others off the connection.
  EXPECT_FALSE(db_->QueryRowContext(base::Background(), "CALL " + proc + "()").Scan(&first));
  EXPECT_EQ(first, 1);
  int64_t next = 0;
  // Follows on the idle connection and would fail, or get a stale answer, if anything of the
  // procedure's output were left unread.
  EXPECT_FALSE(db_->QueryRowContext(base::Background(), "SELECT 3").Scan(&next));
  EXPECT_EQ(next, 3);
  ASSERT_FALSE(Exec("DROP PROCEDURE " + proc));
}

TEST_F(MyDBTest, DeadlineKillsTheStatement) {
  // With a single slot, one lost by the cut-off query would leave the later SELECT 1 waiting
  // without end, as its context has no deadline.
  db_->SetMaxOpenConns(1);
  auto start = std::chrono::steady_clock::now();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), milliseconds(100));
  Rows rows;
  base::Error err = db_->QueryContext(ctx, "SELECT SLEEP(10)", {}, &rows);
  cancel();
  EXPECT_TRUE(base::Is(err, base::DeadlineExceeded)) << err.Message();
  // Well under both the 10 s sleep and the driver's 5 s grace period, so the query must have been
  // ended by the kill and not by giving up the connection.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(3000));
  int64_t one = 0;
  EXPECT_FALSE(db_->QueryRowContext(base::Background(), "SELECT 1").Scan(&one));
  EXPECT_EQ(one, 1);
  EXPECT_EQ(db_->Stats().OpenConnections, 1);
}

TEST_F(MyDBTest, TransactionsAndSavepoints) {
  // Names a transactional engine, since rollback and savepoints have no effect on tables of an
  // engine without transactions.
  ASSERT_FALSE(Exec("CREATE TABLE " + table_ + " (id int PRIMARY KEY) ENGINE=InnoDB"));
  std::unique_ptr<Tx> tx;
  ASSERT_FALSE(db_->BeginTx(base::Background(), {}, &tx));
  ASSERT_FALSE(tx->ExecContext(base::Background(), "INSERT INTO " + table_ + " VALUES (1)"));
  ASSERT_FALSE(tx->ExecContext(base::Background(), "SAVEPOINT sp1"));
  ASSERT_FALSE(tx->ExecContext(base::Background(), "INSERT INTO " + table_ + " VALUES (2)"));
  ASSERT_FALSE(tx->ExecContext(base::Background(), "ROLLBACK TO SAVEPOINT sp1"));
  // Read through another connection, which cannot see the uncommitted row 1. Row 2 is already
  // undone by the savepoint, so the count is 1 after the commit.
  EXPECT_EQ(Count(), 0);
  ASSERT_FALSE(tx->Commit());
  EXPECT_EQ(Count(), 1);
  // Sends the isolation level first and then START TRANSACTION READ ONLY; the insert below must be
  // refused for the second.
  ASSERT_FALSE(db_->BeginTx(base::Background(), {IsolationLevel::kReadCommitted, true}, &tx));
  base::Error read_only =
      tx->ExecContext(base::Background(), "INSERT INTO " + table_ + " VALUES (3)");
  const auto* my = base::As<MySQLError>(read_only);
  ASSERT_NE(my, nullptr);
  EXPECT_EQ(my->Number, 1792);  // read-only transaction
  ASSERT_FALSE(tx->Rollback());
  EXPECT_EQ(Count(), 1);
}

// Covers both ways a connection can be lost: while idle in the pool, and while a caller holds it.
TEST_F(MyDBTest, KilledConnectionsAreNotReused) {
  db_->SetMaxIdleConns(2);
  std::vector<int64_t> ids;
  {
    std::unique_ptr<Conn> a, b;
    ASSERT_FALSE(db_->Conn(base::Background(), &a));
    // Taken while the first is still held, so the two ids belong to different connections.
    ASSERT_FALSE(db_->Conn(base::Background(), &b));
    ids = {Id(*a), Id(*b)};
  }
  Kill(ids);
  // Each round must get a connection other than the killed ones, because IsValid finds the
  // server's goodbye waiting on their sockets.
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<Conn> c;
    ASSERT_FALSE(db_->Conn(base::Background(), &c));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), Id(*c)), 0);
  }
  std::unique_ptr<Conn> held;
  ASSERT_FALSE(db_->Conn(base::Background(), &held));
  int64_t id = Id(*held);
  Kill({id});
  // A dedicated connection is bound to its caller, so the failure is reported here instead of
  // being hidden by a retry on another connection.
  EXPECT_TRUE(held->ExecContext(base::Background(), "SELECT 1"));
  held->Close();
  std::unique_ptr<Conn> next;
  ASSERT_FALSE(db_->Conn(base::Background(), &next));
  EXPECT_NE(Id(*next), id);
}

// Eight threads compete for three connections, with deadlines of 5 to 44 ms and sleeps of 0 to 29
// ms. Calls can thus run out of time while waiting for a connection as well as while executing.
TEST_F(MyDBTest, MaxOpenAndStressWithShortDeadlines) {
  db_->SetMaxOpenConns(3);
  std::atomic<int> ok{0}, timed_out{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Seeded with the thread's index, so each thread draws the same numbers in every run.
      std::mt19937 rng(t);
      for (int i = 0; i < 15; ++i) {
        auto [ctx, cancel] = base::WithTimeout(base::Background(), milliseconds(5 + rng() % 40));
        base::Error err =
            db_->ExecContext(ctx, "DO SLEEP(?)", {static_cast<double>(rng() % 30) / 1000});
        cancel();
        if (!err) {
          ++ok;
        } else if (base::Is(err, base::DeadlineExceeded)) {
          ++timed_out;
        } else {
          ADD_FAILURE() << err.Message();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads times 15 calls. Success and an expired deadline are the only outcomes allowed;
  // another error is recorded as a failure above.
  EXPECT_EQ(ok + timed_out, 120);
  DBStats st = db_->Stats();
  EXPECT_LE(st.OpenConnections, 3);
  // A connection not given back after a cut-off call would still be counted here. The ping then
  // shows that the pool can serve new calls.
  EXPECT_EQ(st.InUse, 0);
  EXPECT_FALSE(db_->PingContext(base::Background()));
}

}  // namespace
}  // namespace norq::sql::mysql
