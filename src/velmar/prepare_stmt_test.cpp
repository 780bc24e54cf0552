// The prepared-statement pool against the test PostgreSQL.
#include "velmar/prepare_stmt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "dialect/postgres/dialector.h"
#include "velmar/db.h"
#include "velmar/errors.h"
#include "velmar/statement.h"
#include "velmar/testing_fakes_test.h"

namespace norq::velmar {
namespace {

// Null means either that no DSN is set or that opening failed; the second case has already been
// recorded as a test failure.
DBPtr OpenPrepared() {
  const char* dsn = std::getenv("NORQ_TEST_PG_DSN");
  if (dsn == nullptr) return nullptr;
  auto config = std::make_shared<Config>();
  config->PrepareStmt = true;
  config->Logger = std::make_shared<testing::RecordingLogger>();
  DBPtr db;
  base::Error err = Open(dialect::postgres::Open(dsn), {config}, &db);
  EXPECT_FALSE(err) << err.Message();
  return err ? nullptr : db;
}

// Has to be a macro: FAIL and GTEST_SKIP return from the function they appear in, which must be
// the test body itself. Setting NORQ_TEST_REQUIRE_SERVICES to 1 turns the skip into a failure.
#define OPEN_PREPARED(db)                                                     \
  DBPtr db = OpenPrepared();                                                  \
  if (!db) {                                                                  \
    const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");              \
    if (req != nullptr && std::string(req) == "1") FAIL() << "no PostgreSQL"; \
    GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set";                            \
  }

// The cast to a reference throws if the pool is of another type, so a handle opened without
// PrepareStmt cannot slip through.
PreparedStmtDB& PoolOf(DB& db) { return dynamic_cast<PreparedStmtDB&>(*db.Config->ConnPool); }

int Count(const std::vector<std::string>& texts, const std::string& t) {
  return static_cast<int>(std::count(texts.begin(), texts.end(), t));
}

TEST(PreparedStmtPG, PreparesOnceEvictsOnErrorAndCloses) {
  OPEN_PREPARED(db);
  PreparedStmtDB& pool = PoolOf(*db);
  base::Context ctx = base::Background();
  // Prepares without trouble and fails only when executed with 0, which separates execution errors
  // from preparation errors.
  const std::string q = "SELECT 1/$1::int";
  sql::Result res;
  ASSERT_FALSE(pool.ExecContext(ctx, q, {1}, &res));
  ASSERT_FALSE(pool.ExecContext(ctx, q, {1}, &res));
  EXPECT_EQ(Count(pool.PreparedSQL(), q), 1);

  // A failed execution evicts the statement; the next call prepares anew.
  EXPECT_TRUE(pool.ExecContext(ctx, q, {0}, &res));
  EXPECT_EQ(pool.Stmts()->count(q), 0u);
  ASSERT_FALSE(pool.ExecContext(ctx, q, {1}, &res));
  // Eviction removes the map entry but not the listed text, so the second preparation brings the
  // count to 2.
  EXPECT_EQ(Count(pool.PreparedSQL(), q), 2);

  pool.Close();
  EXPECT_TRUE(pool.Stmts()->empty());
  pool.Close();  // nothing left to close
  EXPECT_TRUE(pool.Stmts()->empty());

  // A preparation failure is returned and nothing is cached.
  EXPECT_TRUE(pool.ExecContext(ctx, "SELEC broken", {}, &res));
  EXPECT_EQ(pool.Stmts()->count("SELEC broken"), 0u);
  int64_t n = 0;
  // QueryRowContext has no error result of its own; the failed preparation shows up in Scan.
  EXPECT_TRUE(pool.QueryRowContext(ctx, "SELEC broken", {}).Scan(&n));
}

TEST(PreparedStmtPG, TransactionSharesAndReplacesStatements) {
  OPEN_PREPARED(db);
  PreparedStmtDB& pool = PoolOf(*db);
  base::Context ctx = base::Background();
  const std::string outside = "SELECT 2";
  const std::string inside = "SELECT 3";
  sql::Result res;
  ASSERT_FALSE(pool.ExecContext(ctx, outside, {}, &res));
  // Holding the pointer keeps the statement alive, so the comparison below cannot be fooled by a
  // new object at the same address.
  auto first = pool.Stmts()->at(outside).stmt;

  DBPtr tx = db->Begin();
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  // Makes sure the calls below really pass through the transaction wrapper.
  ASSERT_NE(dynamic_cast<PreparedStmtTX*>(tx->Statement->ConnPool.get()), nullptr);
  // Prepared outside, used inside: the pool's statement is reused.
  ASSERT_FALSE(tx->Statement->ConnPool->ExecContext(ctx, outside, {}, &res));
  EXPECT_EQ(pool.Stmts()->at(outside).stmt, first);
  ASSERT_FALSE(tx->Statement->ConnPool->ExecContext(ctx, inside, {}, &res));
  EXPECT_TRUE(pool.Stmts()->at(inside).Transaction);
  // Committing leaves the cache alone, so the entry is still marked as a transaction's when the
  // pool asks for the same text.
  EXPECT_FALSE(tx->Commit()->Error);

  // Prepared inside, used outside: prepared anew on the pool.
  ASSERT_FALSE(pool.ExecContext(ctx, inside, {}, &res));
  EXPECT_FALSE(pool.Stmts()->at(inside).Transaction);
}

TEST(PreparedStmt, CommitAfterFailedBeginIsInvalid) {
  // Runs without a database: the null transaction is what BeginTx passes on after a failed begin,
  // and both calls return before they reach the pool.
  PreparedStmtTX tx(nullptr,
                    std::make_shared<PreparedStmtDB>(std::make_shared<testing::FakePool>()));
  EXPECT_TRUE(base::Is(tx.Commit(), ErrInvalidTransaction));
  EXPECT_TRUE(base::Is(tx.Rollback(), ErrInvalidTransaction));
}

TEST(PreparedStmtPG, SessionSharesStatementsNotTheList) {
  OPEN_PREPARED(db);
  Session s;
  s.PrepareStmt = true;
  DBPtr session = db->Session(s);
  auto* sp = dynamic_cast<PreparedStmtDB*>(session->Config->ConnPool.get());
  ASSERT_NE(sp, nullptr);
  // Compares pointers, so it demands the very same map and not merely equal contents.
  EXPECT_EQ(sp->Stmts(), PoolOf(*db).Stmts());
  EXPECT_TRUE(sp->PreparedSQL().empty());
}

// Many tasks preparing and running the same and different texts through
// one pool; every call must succeed and each text be cached once.
TEST(PreparedStmtPG, ConcurrentUse) {
  OPEN_PREPARED(db);
  PreparedStmtDB& pool = PoolOf(*db);
  std::atomic<int> failures{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 6; t++) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < 40; i++) {
        // Six threads make 40 calls each over just four texts, so they keep meeting on the same
        // entries: thread 5 at step 2 uses 7 % 4, the text starting "SELECT 3".
        std::string q = "SELECT " + std::to_string((t + i) % 4) + " + $1::int";
        int64_t n = 0;
        if (pool.QueryRowContext(base::Background(), q, {i}).Scan(&n)) failures++;
        if (i % 10 == 0) {
          // Goes through the handle instead of the pool directly, at steps 0, 10, 20 and 30.
          DBPtr r = db->Exec("SELECT 1");
          if (r->Error) failures++;
        }
      }
    });
  }
  // All threads must end before the counter is judged, and before the locals they capture by
  // reference go away.
  for (auto& th : ts) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int k = 0; k < 4; k++) {
    // A map holds a key at most once, so this checks that the text is still cached at the end.
    EXPECT_EQ(pool.Stmts()->count("SELECT " + std::to_string(k) + " + $1::int"), 1u);
  }
}

}  // namespace
}  // namespace norq::velmar
