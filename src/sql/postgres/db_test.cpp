// The SQL client layer against the test PostgreSQL: typing of arguments,
// NULLs both ways, server errors, deadlines and cancellation, the pool's
// limits, transactions, and connections the server drops.
#include "sql/db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "sql/errors.h"
#include "sql/postgres/connector.h"
#include "sql/postgres/pg_error.h"
#include "sql/row_sink.h"

namespace norq::sql::postgres {
namespace {

using std::chrono::milliseconds;

const char* Dsn() { return std::getenv("NORQ_TEST_PG_DSN"); }

class PgDBTest : public ::testing::Test {
 protected:
  // A missing DSN skips the test, or fails it when NORQ_TEST_REQUIRE_SERVICES is 1.
  void SetUp() override {
    if (Dsn() == nullptr) {
      const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
      if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_PG_DSN is not set";
      GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set";
    }
    db_ = OpenDB(NewConnector(Dsn()));
    // The process id keeps test processes running side by side on one database from dropping each
    // other's table.
    table_ = "sqlplat_t" + std::to_string(::getpid());
    ASSERT_FALSE(Exec("DROP TABLE IF EXISTS " + table_));
  }
  void TearDown() override {
    if (db_) Exec("DROP TABLE IF EXISTS " + table_);
  }
  // An Error converts to true when it holds a failure, so callers wrap this in ASSERT_FALSE to
  // demand success.
  base::Error Exec(const std::string& q, const std::vector<Value>& args = {}) {
    return db_->ExecContext(base::Background(), q, args);
  }
  // Goes through the pool, not through a transaction a test holds open. It therefore sees
  // committed rows only, and with a limit of one connection it waits until that connection is
  // free.
  int64_t Count() {
    int64_t n = -1;
    EXPECT_FALSE(
        db_->QueryRowContext(base::Background(), "SELECT count(*) FROM " + table_).Scan(&n));
    return n;
  }
  // The backend process of a dedicated connection.
  static int64_t Pid(Conn& c) {
    int64_t pid = 0;
    EXPECT_FALSE(c.QueryRowContext(base::Background(), "SELECT pg_backend_pid()").Scan(&pid));
    return pid;
  }
  // Ends backends from a connection of its own, waiting until they are gone.
  void Terminate(const std::vector<int64_t>& pids) {
    // A pool of its own, since the tested one may be at its limit or consist of the very backends
    // being ended.
    auto admin = OpenDB(NewConnector(Dsn()));
    for (int64_t pid : pids) {
      bool ok = false;
      ASSERT_FALSE(admin
                       ->QueryRowContext(base::Background(),
                                         "SELECT pg_terminate_backend($1::int, 5000)", {pid})
                       .Scan(&ok));
      ASSERT_TRUE(ok);
    }
  }

  std::shared_ptr<DB> db_;
  std::string table_;
};

// pg_typeof reports the type the server gave the parameter, so it shows what the driver declared
// for each kind of Value.
TEST_F(PgDBTest, ArgumentTypesReachTheServer) {
  struct Case {
    Value v;
    std::string type;
  };
  const Case cases[] = {
      {int64_t{1}, "bigint"},         {uint64_t{1}, "bigint"},
      {1.5, "double precision"},      {true, "boolean"},
      {reflect::Bytes("b"), "bytea"}, {base::Time::Unix(1, 0), "timestamp with time zone"},
  };
  for (const auto& c : cases) {
    std::string got;
    ASSERT_FALSE(
        db_->QueryRowContext(base::Background(), "SELECT pg_typeof($1)::text", {c.v}).Scan(&got))
        << c.type;
    EXPECT_EQ(got, c.type);
  }
  // Untyped text lets the server infer the type from the statement.
  std::string x;
  // pg_typeof accepts any type, so nothing around $1 tells the server what an undeclared text
  // should be.
  EXPECT_EQ(
      db_->QueryRowContext(base::Background(), "SELECT pg_typeof($1)", {"x"}).Scan(&x).Message(),
      "ERROR: could not determine data type of parameter $1 (SQLSTATE 42P18)");
  // Here the columns supply the types, and the same kind of undeclared text is accepted as jsonb,
  // uuid and numeric.
  ASSERT_FALSE(Exec("CREATE TABLE " + table_ + " (j jsonb, u uuid, n numeric)"));
  ASSERT_FALSE(Exec("INSERT INTO " + table_ + " VALUES ($1, $2, $3)",
                    {"{\"a\": 1}", "6f2c9d1e-0000-4000-8000-000000000000", "12.50"}));
  std::string j, n;
  ASSERT_FALSE(db_->QueryRowContext(base::Background(), "SELECT j, n FROM " + table_).Scan(&j, &n));
  EXPECT_EQ(j, "{\"a\": 1}");
  // numeric keeps its scale, so the trailing zero survives when the value is read as text.
  EXPECT_EQ(n, "12.50");
}

TEST_F(PgDBTest, ValuesAndNullsOfEveryTypeBothWays) {
  ASSERT_FALSE(Exec("CREATE TABLE " + table_ +
                    " (id int PRIMARY KEY, i bigint, f double precision, b boolean, t text, "
                    "y bytea, ts timestamptz, j jsonb)"));
  // 12:30:15.123456 at two hours east of UTC. The fraction is whole microseconds, which
  // timestamptz stores exactly, so the value can be compared without tolerance.
  base::Time when =
      base::Time::FromCivil(2024, 2, 29, 12, 30, 15, 123456000, 7200, base::Time::Zone::kFixed, "");
  // The length is needed because the first byte is NUL; without it the string would be empty.
  std::string bytes("\0\x01\xff'\\", 5);
  ASSERT_FALSE(
      Exec("INSERT INTO " + table_ + " VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
           {1, INT64_MIN, -0.25, false, "it's \"q\" ü", reflect::Bytes(bytes), when, "[1,2]"}));
  // A default-made Bytes is nil and is stored as NULL, unlike an empty but present value.
  ASSERT_FALSE(Exec("INSERT INTO " + table_ + " VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                    {2, Null{}, Null{}, Null{}, Null{}, reflect::Bytes(), Null{}, Null{}}));

  Rows rows;
  ASSERT_FALSE(db_->QueryContext(base::Background(),
                                 "SELECT i, f, b, t, y, ts, j FROM " + table_ + " ORDER BY id", {},
                                 &rows));
  std::vector<std::string> types;
  for (const auto& c : rows.ColumnTypes()) types.push_back(c.DatabaseTypeName());
  EXPECT_EQ(types, (std::vector<std::string>{"INT8", "FLOAT8", "BOOL", "TEXT", "BYTEA",
                                             "TIMESTAMPTZ", "JSONB"}));
  EXPECT_EQ(rows.Columns(), (std::vector<std::string>{"i", "f", "b", "t", "y", "ts", "j"}));
  std::optional<int64_t> i;
  std::optional<double> f;
  std::optional<bool> b;
  std::optional<std::string> t, j;
  reflect::Bytes y;
  std::optional<base::Time> ts;
  ASSERT_TRUE(rows.Next());
  ASSERT_FALSE(rows.Scan(&i, &f, &b, &t, &y, &ts, &j));
  EXPECT_EQ(i, INT64_MIN);
  EXPECT_EQ(f, -0.25);
  EXPECT_EQ(b, false);
  EXPECT_EQ(t, "it's \"q\" ü");
  EXPECT_EQ(y.str(), bytes);
  ASSERT_TRUE(ts.has_value());
  // Compares the instant; timestamptz does not keep the offset the value was sent with.
  EXPECT_TRUE(ts->Equal(when)) << ts->String();
  // jsonb stores the parsed value and prints it in its own spacing, so [1,2] comes back with a
  // space.
  EXPECT_EQ(j, "[1, 2]");
  ASSERT_TRUE(rows.Next());
  // Scans into the same variables as the first row, so each NULL has to clear a value that is
  // already there.
  ASSERT_FALSE(rows.Scan(&i, &f, &b, &t, &y, &ts, &j));
  EXPECT_FALSE(i || f || b || t || ts || j);
  EXPECT_TRUE(y.IsNil());
  EXPECT_FALSE(rows.Next());
  // NULL into a plain variable is an error, as in Go.
  int64_t plain;
  EXPECT_EQ(db_->QueryRowContext(base::Background(), "SELECT NULL::bigint").Scan(&plain).Message(),
            "sql: Scan error on column index 0, name \"int8\": converting NULL to int64 is "
            "unsupported");
}

TEST_F(PgDBTest, ColumnMetadata) {
  Rows rows;
  // varchar(12) and numeric(8,3) carry their limits as type modifiers in the result description;
  // plain text has none.
  ASSERT_FALSE(db_->QueryContext(
      base::Background(), "SELECT 'a'::varchar(12) AS v, 1.5::numeric(8,3) AS n, 'x'::text AS t",
      {}, &rows));
  auto cols = rows.ColumnTypes();
  ASSERT_EQ(cols.size(), 3u);
  int64_t len = 0, precision = 0, scale = 0;
  bool nullable;
  EXPECT_TRUE(cols[0].Length(&len));
  EXPECT_EQ(len, 12);
  EXPECT_TRUE(cols[1].DecimalSize(&precision, &scale));
  EXPECT_EQ(precision, 8);
  EXPECT_EQ(scale, 3);
  // A false return says that the property is not known, so len and nullable carry no answer after
  // these calls.
  EXPECT_FALSE(cols[2].Length(&len));
  EXPECT_FALSE(cols[2].Nullable(&nullable));
}

TEST_F(PgDBTest, ServerErrorsAndResults) {
  ASSERT_FALSE(Exec("CREATE TABLE " + table_ + " (id int PRIMARY KEY, v text)"));
  Result r;
  ASSERT_FALSE(db_->ExecContext(base::Background(),
                                "INSERT INTO " + table_ + " VALUES ($1, $2), ($3, $4)",
                                {1, "a", 2, "b"}, &r));
  // The count covers both rows of the one INSERT.
  EXPECT_EQ(r.RowsAffected(), 2);
  int64_t id;
  EXPECT_EQ(r.LastInsertId(&id).Message(), "LastInsertId is not supported by this driver");

  base::Error err = Exec("INSERT INTO " + table_ + " VALUES ($1, $2)", {1, "again"});
  const auto* pg = base::As<PgError>(err);
  ASSERT_NE(pg, nullptr) << err.Message();
  EXPECT_EQ(pg->Code, kUniqueViolation);
  // PostgreSQL names an unnamed primary key constraint after the table with _pkey added.
  EXPECT_EQ(pg->ConstraintName, table_ + "_pkey");
  EXPECT_EQ(err.Message(), "ERROR: duplicate key value violates unique constraint \"" + table_ +
                               "_pkey\" (SQLSTATE 23505)");

  // id is an integer although v is text; with no matching row, the missing row is what gets
  // reported, not a conversion.
  EXPECT_TRUE(base::Is(
      db_->QueryRowContext(base::Background(), "SELECT v FROM " + table_ + " WHERE id = $1", {9})
          .Scan(&id),
      ErrNoRows));
  EXPECT_EQ(Exec("SELEC 1").Message(), "ERROR: syntax error at or near \"SELEC\" (SQLSTATE 42601)");
  // Several statements in one text without arguments, as the migrator sends.
  ASSERT_FALSE(Exec("UPDATE " + table_ + " SET v = 'x'; UPDATE " + table_ + " SET v = 'y'"));
  // The driver sends the text as it is, and the server's own integer parser rejects it.
  EXPECT_EQ(Exec("SELECT $1::int", {"nope"}).Message(),
            "ERROR: invalid input syntax for type integer: \"nope\" (SQLSTATE 22P02)");
}

// Rows arrive one by one and are read whole, in order, large or many; rows
// that an error cuts short are no result, and of several statements the
// first one's rows are the result, as Go's driver gives them.
TEST_F(PgDBTest, RowsOneByOneWholeOrWithTheirError) {
  Rows rows;
  // Row g is the g-th letter repeated 100000 * g times: 100000 of a, 200000 of b, 300000 of c.
  // Differing letters and lengths reveal rows that are cut, mixed up or out of order.
  ASSERT_FALSE(db_->QueryContext(base::Background(),
                                 "SELECT g, repeat(chr(96 + g), 100000 * g) FROM "
                                 "generate_series(1, 3) g ORDER BY g",
                                 {}, &rows));
  EXPECT_EQ(rows.Columns(), (std::vector<std::string>{"g", "repeat"}));
  for (int64_t want = 1; want <= 3; ++want) {
    ASSERT_TRUE(rows.Next());
    int64_t g = 0;
    std::string text;
    ASSERT_FALSE(rows.Scan(&g, &text));
    EXPECT_EQ(g, want);
    EXPECT_EQ(text, std::string(100000 * want, char('a' + want - 1)));
  }
  EXPECT_FALSE(rows.Next());

  ASSERT_FALSE(db_->QueryContext(base::Background(), "SELECT g FROM generate_series(1, $1) g",
                                 {20000}, &rows));
  int64_t count = 0, sum = 0;
  while (rows.Next()) {
    int64_t g = 0;
    ASSERT_FALSE(rows.Scan(&g));
    ++count;
    sum += g;
  }
  EXPECT_EQ(count, 20000);
  // The sum, 200010000, catches a lost row made up for by a repeated one, which the count alone
  // would miss.
  EXPECT_EQ(sum, int64_t{20000} * 20001 / 2);

  // A result without rows still describes its columns.
  ASSERT_FALSE(db_->QueryContext(base::Background(), "SELECT 1 WHERE false", {}, &rows));
  EXPECT_EQ(rows.Columns(), (std::vector<std::string>{"?column?"}));
  EXPECT_FALSE(rows.Next());

  // g = 1 and g = 2 give 5 and 10 before g = 3 divides by zero. The error comes from QueryContext
  // itself, so the two good rows are not handed out as a result.
  base::Error err = db_->QueryContext(
      base::Background(), "SELECT 10 / (3 - g) FROM generate_series(1, 5) g", {}, &rows);
  EXPECT_EQ(err.Message(), "ERROR: division by zero (SQLSTATE 22012)");

  // The second statement has two columns, so the single column name below shows whose result was
  // kept.
  ASSERT_FALSE(db_->QueryContext(base::Background(), "SELECT 1; SELECT 2, 3", {}, &rows));
  EXPECT_EQ(rows.Columns(), (std::vector<std::string>{"?column?"}));
  ASSERT_TRUE(rows.Next());
  int64_t first = 0;
  ASSERT_FALSE(rows.Scan(&first));
  EXPECT_EQ(first, 1);
  EXPECT_FALSE(rows.Next());
  // The connection serves the next statement after each of these.
  int64_t one = 0;
  ASSERT_FALSE(db_->QueryRowContext(base::Background(), "SELECT 1").Scan(&one));
  EXPECT_EQ(one, 1);
}

// A query run with a row sink hands it the rows as they are read and keeps
// none; only that query's context carries the sink.
TEST_F(PgDBTest, RowsReachASinkAsTheyAreRead) {
  // Keeps the first value of each row only. Columns appends, so every case needs a fresh Sink.
  struct Sink : driver::RowSink {
    std::vector<std::string> columns;
    std::vector<int64_t> rows;
    void Columns(const std::vector<driver::Column>& cs) override {
      for (const auto& c : cs) columns.push_back(c.name);
    }
    void Row(std::vector<Value> row) override { rows.push_back(row[0].Get<int64_t>()); }
  };
  // Unlike a plain query, a failing one has already delivered rows to the sink: the division case
  // expects 1 and 2 as well as the error.
  struct Case {
    const char* query;
    std::vector<int64_t> want;
    const char* error;
  } cases[] = {
      {"SELECT g, repeat('x', 20000) FROM generate_series(1, 4) g ORDER BY g", {1, 2, 3, 4}, ""},
      {"SELECT g FROM generate_series(1, 0) g", {}, ""},
      {"SELECT g, 10 / (3 - g) FROM generate_series(1, 5) g",
       {1, 2},
       "ERROR: division by zero (SQLSTATE 22012)"},
      {"SELECT 7 AS g; SELECT 8, 9", {7}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Sink sink;
    Rows rows;
    base::Error err = db_->QueryContext(WithRowSink(base::Background(), &sink), c.query, {}, &rows);
    EXPECT_EQ(err ? err.Message() : "", c.error);
    // Holds for the query without rows too, so the sink must be told the columns even when no Row
    // call follows.
    EXPECT_EQ(sink.columns.empty() ? "" : sink.columns[0], "g");
    EXPECT_EQ(sink.rows, c.want);
    EXPECT_FALSE(rows.Next());
  }
  // The same pool without the sink's context keeps its rows again.
  Rows rows;
  ASSERT_FALSE(db_->QueryContext(base::Background(), "SELECT 1", {}, &rows));
  EXPECT_TRUE(rows.Next());
}

TEST_F(PgDBTest, DeadlineCancelsTheStatementOnTheServer) {
  // With a single connection, the ping and the later queries run on the one whose statement was
  // cancelled, or on its replacement; the open count alone could not tell these apart from a
  // spare.
  db_->SetMaxOpenConns(1);
  auto start = std::chrono::steady_clock::now();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), milliseconds(100));
  base::Error err = db_->ExecContext(ctx, "SELECT pg_sleep(10)");
  cancel();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(base::Is(err, base::DeadlineExceeded)) << err.Message();
  // Well under the 10 seconds the statement asks for, so the call cannot have waited for it to
  // finish.
  EXPECT_LT(took, milliseconds(2000));
  // The same connection carries on: the statement ended, not the session.
  EXPECT_FALSE(db_->PingContext(base::Background()));
  EXPECT_EQ(db_->Stats().OpenConnections, 1);

  // Cancellation from another thread, on a query that returns rows.
  auto [ctx2, cancel2] = base::WithCancel(base::Background());
  // The init-capture gives the thread its own copy of the cancel function; C++17 does not let a
  // structured binding be captured by its plain name.
  std::thread canceller([cancel2 = cancel2] {
    std::this_thread::sleep_for(milliseconds(100));
    cancel2();
  });
  Rows rows;
  err = db_->QueryContext(ctx2, "SELECT 1 FROM pg_sleep(10)", {}, &rows);
  canceller.join();
  EXPECT_TRUE(base::Is(err, base::Canceled)) << err.Message();
  int64_t one = 0;
  // Fails if the cancelled query left a result unread on the connection.
  EXPECT_FALSE(db_->QueryRowContext(base::Background(), "SELECT 1").Scan(&one));
  EXPECT_EQ(one, 1);

  // A context that ended before the call sends nothing.
  auto [done, stop] = base::WithCancel(base::Background());
  stop();
  EXPECT_TRUE(base::Is(db_->PingContext(done), base::Canceled));
}

// a and b use up the limit, so the ping spends its deadline waiting for a free connection and not
// for the server.
TEST_F(PgDBTest, MaxOpenMakesTheNextCallerWait) {
  db_->SetMaxOpenConns(2);
  std::unique_ptr<Conn> a, b;
  ASSERT_FALSE(db_->Conn(base::Background(), &a));
  ASSERT_FALSE(db_->Conn(base::Background(), &b));
  auto [ctx, cancel] = base::WithTimeout(base::Background(), milliseconds(100));
  EXPECT_TRUE(base::Is(db_->PingContext(ctx), base::DeadlineExceeded));
  cancel();

  std::atomic<bool> done{false};
  std::thread waiter([&] {
    EXPECT_FALSE(db_->ExecContext(base::Background(), "SELECT 1"));
    done = true;
  });
  // Gives the waiter time to block; done must still be false because nothing has been released.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(done);
  // Read before Close, since the handle gives the connection back.
  int64_t pid = Pid(*a);
  a->Close();
  waiter.join();
  EXPECT_TRUE(done);
  DBStats st = db_->Stats();
  EXPECT_EQ(st.OpenConnections, 2);
  // The ping that timed out and the blocked ExecContext are the two waits.
  EXPECT_GE(st.WaitCount, 2);
  // The waiter was handed the freed connection itself.
  std::unique_ptr<Conn> c;
  // b is still held and the limit is 2, so this takes the connection the waiter used. Its backend
  // being a's shows that it was passed on and not replaced by a new one.
  ASSERT_FALSE(db_->Conn(base::Background(), &c));
  EXPECT_EQ(Pid(*c), pid);
}

TEST_F(PgDBTest, TransactionsAndSavepoints) {
  ASSERT_FALSE(Exec("CREATE TABLE " + table_ + " (id int PRIMARY KEY)"));
  std::unique_ptr<Tx> tx;
  ASSERT_FALSE(db_->BeginTx(base::Background(), {}, &tx));
  ASSERT_FALSE(tx->ExecContext(base::Background(), "INSERT INTO " + table_ + " VALUES (1)"));
  ASSERT_FALSE(tx->ExecContext(base::Background(), "SAVEPOINT sp1"));
  ASSERT_FALSE(tx->ExecContext(base::Background(), "INSERT INTO " + table_ + " VALUES (2)"));
  ASSERT_FALSE(tx->ExecContext(base::Background(), "ROLLBACK TO SAVEPOINT sp1"));
  EXPECT_EQ(Count(), 0);  // not visible outside before commit
  ASSERT_FALSE(tx->Commit());
  EXPECT_EQ(Count(), 1);
  // A finished transaction answers with ErrTxDone and does not reach for its connection again.
  EXPECT_TRUE(base::Is(tx->Commit(), ErrTxDone));

  ASSERT_FALSE(db_->BeginTx(base::Background(), {}, &tx));
  ASSERT_FALSE(tx->ExecContext(base::Background(), "INSERT INTO " + table_ + " VALUES (5)"));
  ASSERT_FALSE(tx->Rollback());
  EXPECT_EQ(Count(), 1);

  // A failed transaction asked to commit rolls back; that is no success.
  ASSERT_FALSE(db_->BeginTx(base::Background(), {}, &tx));
  ASSERT_FALSE(tx->ExecContext(base::Background(), "INSERT INTO " + table_ + " VALUES (7)"));
  // Id 1 was committed above, so the duplicate key fails and puts the transaction in the aborted
  // state.
  EXPECT_TRUE(tx->ExecContext(base::Background(), "INSERT INTO " + table_ + " VALUES (1)"));
  // The server answers COMMIT of an aborted transaction with a ROLLBACK tag and no error, so the
  // failure has to be read from the tag.
  EXPECT_EQ(tx->Commit().Message(), "commit unexpectedly resulted in rollback");
  EXPECT_EQ(Count(), 1);

  // Options reach the server.
  ASSERT_FALSE(
      db_->BeginTx(base::Background(), {IsolationLevel::kSerializable, /*ReadOnly=*/true}, &tx));
  std::string level;
  ASSERT_FALSE(tx->QueryRowContext(base::Background(), "SHOW transaction_isolation").Scan(&level));
  EXPECT_EQ(level, "serializable");
  base::Error read_only =
      tx->ExecContext(base::Background(), "INSERT INTO " + table_ + " VALUES (8)");
  const auto* pg = base::As<PgError>(read_only);
  ASSERT_NE(pg, nullptr);
  // The SQLSTATE for a write inside a read-only transaction.
  EXPECT_EQ(pg->Code, "25006");
  ASSERT_FALSE(tx->Rollback());
  EXPECT_EQ(db_->BeginTx(base::Background(), {IsolationLevel::kSnapshot, false}, &tx).Message(),
            "sql: isolation level Snapshot is not supported");

  // A transaction dropped while open is rolled back, not leaked.
  db_->SetMaxOpenConns(1);
  {
    std::unique_ptr<Tx> forgotten;
    ASSERT_FALSE(db_->BeginTx(base::Background(), {}, &forgotten));
    ASSERT_FALSE(
        forgotten->ExecContext(base::Background(), "INSERT INTO " + table_ + " VALUES (9)"));
  }
  EXPECT_EQ(Count(), 1);
}

TEST_F(PgDBTest, PreparedStatements) {
  ASSERT_FALSE(Exec("CREATE TABLE " + table_ + " (id int PRIMARY KEY, v text)"));
  std::shared_ptr<Stmt> ins;
  ASSERT_FALSE(
      db_->PrepareContext(base::Background(), "INSERT INTO " + table_ + " VALUES ($1, $2)", &ins));
  // The threads share one Stmt while the pool may give them different connections. The ids t * 10
  // + i run from 0 to 39 without overlap, so no insert collides and the count is exactly 40.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(ins->ExecContext(base::Background(), {t * 10 + i, "v"}));
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Count(), 40);
  // The message has the sql: prefix and no SQLSTATE: the argument count is checked on the client.
  EXPECT_EQ(ins->ExecContext(base::Background(), {1}).Message(),
            "sql: expected 2 arguments, got 1");
  EXPECT_TRUE(base::As<PgError>(ins->ExecContext(base::Background(), {1, "dup"})));
  std::shared_ptr<Stmt> bad;
  EXPECT_TRUE(base::As<PgError>(db_->PrepareContext(base::Background(), "SELEC 1", &bad)));

  // Statements are released on the server once closed.
  db_->SetMaxOpenConns(1);
  db_->SetMaxIdleConns(1);
  std::shared_ptr<Stmt> sel;
  ASSERT_FALSE(
      db_->PrepareContext(base::Background(), "SELECT v FROM " + table_ + " WHERE id = $1", &sel));
  std::string v;
  ASSERT_FALSE(sel->QueryRowContext(base::Background(), {3}).Scan(&v));
  EXPECT_EQ(v, "v");
  // The pattern matches neither this query's own text, which starts with SELECT count, nor the
  // INSERT prepared earlier.
  auto prepared = [&] {
    int64_t n = -1;
    EXPECT_FALSE(db_->QueryRowContext(base::Background(),
                                      "SELECT count(*) FROM pg_prepared_statements WHERE "
                                      "statement LIKE 'SELECT v FROM%'")
                     .Scan(&n));
    return n;
  };
  EXPECT_EQ(prepared(), 1);
  ASSERT_FALSE(sel->Close());
  // Close has to reach the server: the session lives on, and so would the statement.
  EXPECT_EQ(prepared(), 0);
  EXPECT_EQ(sel->ExecContext(base::Background(), {1}).Message(), "sql: statement is closed");

  // A transaction's statement ends with it.
  std::unique_ptr<Tx> tx;
  ASSERT_FALSE(db_->BeginTx(base::Background(), {}, &tx));
  std::shared_ptr<Stmt> txs;
  // Makes a version of the pool's statement that runs inside the transaction; ins itself is not
  // tied to it.
  ASSERT_FALSE(tx->StmtContext(base::Background(), *ins, &txs));
  ASSERT_FALSE(txs->ExecContext(base::Background(), {100, "tx"}));
  ASSERT_FALSE(tx->Commit());
  EXPECT_TRUE(base::Is(txs->ExecContext(base::Background(), {101, "tx"}), ErrTxDone));
  // The 40 rows from the threads plus id 100; id 101 was refused after the commit.
  EXPECT_EQ(Count(), 41);
}

TEST_F(PgDBTest, ConnectionsTheServerDroppedAreNotReused) {
  // All three connections must be allowed to stay idle, or some would be closed on return and
  // never become dead entries in the pool.
  db_->SetMaxIdleConns(3);
  std::vector<int64_t> pids;
  {
    // Held together so that three distinct backends are opened; leaving the scope returns them
    // all.
    std::unique_ptr<Conn> c[3];
    for (auto& conn : c) {
      ASSERT_FALSE(db_->Conn(base::Background(), &conn));
      pids.push_back(Pid(*conn));
    }
  }
  ASSERT_EQ(db_->Stats().Idle, 3);
  Terminate(pids);
  // Every idle connection is dead; each call still gets a live one.
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<Conn> c;
    ASSERT_FALSE(db_->Conn(base::Background(), &c));
    EXPECT_EQ(std::count(pids.begin(), pids.end(), Pid(*c)), 0);
  }
  // The three dead connections are gone from the count, and the live one returned on each pass is
  // all that remains.
  EXPECT_EQ(db_->Stats().OpenConnections, 1);

  // A connection dropped while held fails its next call and is then
  // discarded when it comes back.
  std::unique_ptr<Conn> held;
  ASSERT_FALSE(db_->Conn(base::Background(), &held));
  int64_t pid = Pid(*held);
  Terminate({pid});
  // The pool checks nothing while a connection is held, so the caller sees the loss as an error on
  // this call.
  EXPECT_TRUE(held->ExecContext(base::Background(), "SELECT 1"));
  held->Close();
  EXPECT_EQ(db_->Stats().OpenConnections, 0);
  std::unique_ptr<Conn> next;
  ASSERT_FALSE(db_->Conn(base::Background(), &next));
  EXPECT_NE(Pid(*next), pid);

  // A backend ended in the middle of a statement: the statement fails at
  // once and the connection goes.
  pid = Pid(*next);
  base::Error err;
  // err is written by the thread and read only after join, which orders the two accesses.
  std::thread sleeper([&] { err = next->ExecContext(base::Background(), "SELECT pg_sleep(10)"); });
  // Lets pg_sleep get under way, so that the backend ends during the statement and not before it.
  std::this_thread::sleep_for(milliseconds(200));
  Terminate({pid});
  sleeper.join();
  EXPECT_NE(err.Message().find("terminating connection"), std::string::npos) << err.Message();
  next->Close();
  EXPECT_EQ(db_->Stats().OpenConnections, 0);
  // The pool is empty here, so this ping has to open a new connection.
  EXPECT_FALSE(db_->PingContext(base::Background()));
}

TEST_F(PgDBTest, ConnectFailuresAndPing) {
  // One deadline of two seconds covers all three pings, so a connection attempt that hangs shows
  // up as the wrong error text.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), milliseconds(2000));
  EXPECT_FALSE(db_->PingContext(ctx));
  auto nowhere =
      OpenDB(NewConnector("host=127.0.0.1 port=1 user=norq dbname=norq sslmode=disable"));
  base::Error err = nowhere->PingContext(ctx);
  EXPECT_NE(err.Message().find("Connection refused"), std::string::npos) << err.Message();
  // Adding a keyword needs a DSN in key=value form, where a later password replaces an earlier
  // one. The server must also ask this user for a password.
  auto bad_password = OpenDB(NewConnector(std::string(Dsn()) + " password=wrong"));
  err = bad_password->PingContext(ctx);
  EXPECT_NE(err.Message().find("password authentication failed"), std::string::npos)
      << err.Message();
  // The rejected password must not show up in the error text.
  EXPECT_EQ(err.Message().find("wrong"), std::string::npos);
  cancel();
}

// Many callers with short deadlines against a small pool: every call ends
// in success or its context's error, and the pool is whole afterwards.
TEST_F(PgDBTest, StressShortDeadlines) {
  // Twelve threads compete for four connections, so deadlines pass both in the queue for a
  // connection and during a statement.
  db_->SetMaxOpenConns(4);
  db_->SetMaxIdleConns(4);
  std::atomic<int> ok{0}, timed_out{0}, other{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&, t] {
      // Seeding with the thread's number gives each thread its own sequence, the same on every
      // run; only the timing varies.
      std::mt19937 rng(t);
      for (int i = 0; i < 25; ++i) {
        // Deadlines of 1 to 30 ms meet sleeps of 0 to 19 ms, so both outcomes occur. Every third
        // call is a ping, which makes 9 of the 25.
        auto [ctx, cancel] = base::WithTimeout(base::Background(), milliseconds(1 + rng() % 30));
        base::Error err = (i % 3 == 0) ? db_->PingContext(ctx)
                                       : db_->ExecContext(ctx, "SELECT pg_sleep($1)",
                                                          {static_cast<double>(rng() % 20) / 1000});
        cancel();
        if (!err) {
          ++ok;
        } else if (base::Is(err, base::DeadlineExceeded)) {
          ++timed_out;
        } else {
          ++other;
          ADD_FAILURE() << err.Message();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // 12 threads times 25 calls; each call must have been counted exactly once.
  EXPECT_EQ(ok + timed_out + other, 300);
  EXPECT_GT(ok, 0);
  EXPECT_GT(timed_out, 0);
  DBStats st = db_->Stats();
  EXPECT_LE(st.OpenConnections, 4);
  // A connection not returned after a timeout would still be counted as in use here.
  EXPECT_EQ(st.InUse, 0);
  EXPECT_FALSE(db_->PingContext(base::Background()));
}

}  // namespace
}  // namespace norq::sql::postgres
