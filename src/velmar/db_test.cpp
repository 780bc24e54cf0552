/*
 * Checks how Open assembles a handle, how sessions and errors behave on it, and how transaction
 * calls fail, all against fakes instead of a database server. Fixture wires a fake pool into a
 * fake dialect and a recording logger into a Config; a test adjusts these before calling Open,
 * then inspects the handle, the ping count or the logged lines. Probe and CountingPlugin record
 * the calls that Open and Use make on them, and FailingBeginner supplies a transaction that cannot
 * start.
 */
#include "velmar/db.h"

#include <gtest/gtest.h>

#include "velmar/callbacks.h"
#include "velmar/errors.h"
#include "velmar/prepare_stmt.h"
#include "velmar/statement.h"
#include "velmar/testing_fakes_test.h"

namespace norq::velmar {
namespace {

// An option that is not a Config: records the order of its calls.
class Probe : public Option {
 public:
  // The log is borrowed and must outlive the probe. An empty after error lets AfterInitialize
  // succeed.
  Probe(std::string name, std::vector<std::string>* log, base::Error after = {})
      : name_(std::move(name)), log_(log), after_(std::move(after)) {}
  base::Error Apply(Config& c) override {
    // The " dry" suffix shows whether a Config with DryRun had already been applied when this
    // option's turn came.
    log_->push_back("apply " + name_ + (c.DryRun ? " dry" : ""));
    return {};
  }
  base::Error AfterInitialize(DB* db) override {
    log_->push_back("after " + name_ + (db ? " db" : " none"));
    return after_;
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  base::Error after_;
};

// Counts the Initialize calls, so a refused second registration shows as a count that stays at
// one.
class CountingPlugin : public Plugin {
 public:
  base::Error Initialize(DB&) override {
    calls++;
    return {};
  }
  std::string Name() const override { return "counting"; }
  int calls = 0;
};

// The recording logger sits in config alone, so a test that opens without that config gets the
// default logger and records nothing here.
struct Fixture {
  std::shared_ptr<testing::FakeDialect> dialect = std::make_shared<testing::FakeDialect>();
  std::shared_ptr<testing::FakePool> pool = std::make_shared<testing::FakePool>();
  std::shared_ptr<testing::RecordingLogger> log = std::make_shared<testing::RecordingLogger>();
  std::shared_ptr<Config> config = std::make_shared<Config>();
  Fixture() {
    dialect->Pool = pool;
    config->Logger = log;
  }
};

TEST(Open, AppliesConfigsFirstAndRunsAfterInitializeInReverse) {
  Fixture f;
  f.config->DryRun = true;
  std::vector<std::string> log;
  auto probe = std::make_shared<Probe>("p", &log, base::New("late failure"));
  DBPtr db;
  // The probe is passed first on purpose: without the sort in Open it would log "apply p" without
  // " dry".
  base::Error err = Open(f.dialect, {probe, f.config}, &db);
  ASSERT_NE(db, nullptr);
  // The Config was applied before the probe saw the configuration.
  EXPECT_EQ(log, (std::vector<std::string>{"apply p dry", "after p db"}));
  // Opening itself succeeded; the probe's AfterInitialize error became the result, and the handle
  // is still returned.
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "late failure");
}

// The second Config's untouched fields count too: its false DryRun replaces the first one's true,
// and its null Logger replaces f.log, after which NewHandle fills in the default.
TEST(Open, SecondConfigReplacesTheFirstWholly) {
  Fixture f;
  auto first = std::make_shared<Config>();
  first->DryRun = true;
  first->Logger = f.log;
  auto second = std::make_shared<Config>();
  second->AllowGlobalUpdate = true;
  DBPtr db;
  ASSERT_FALSE(Open(f.dialect, {first, second}, &db));
  EXPECT_FALSE(db->Config->DryRun);
  EXPECT_TRUE(db->Config->AllowGlobalUpdate);
  EXPECT_EQ(db->Config->Logger, logger::Default());
}

TEST(Open, DefaultsAndRootStatement) {
  Fixture f;
  DBPtr db;
  ASSERT_FALSE(Open(f.dialect, {}, &db));
  EXPECT_EQ(db->Config->Logger, logger::Default());
  ASSERT_NE(db->Config->NamingStrategy, nullptr);
  ASSERT_NE(db->Config->Plugins, nullptr);
  EXPECT_TRUE(db->Config->Plugins->empty());
  EXPECT_TRUE(db->Config->ClauseBuilders.empty());
  ASSERT_NE(db->Config->cacheStore, nullptr);
  // PrepareStmt is off here, yet the wrapper is in the cache; the pool in use stays the plain one,
  // as checked below.
  EXPECT_TRUE(db->Config->cacheStore->HasKey(kPreparedStmtKey));
  EXPECT_EQ(db->clone, 1);
  EXPECT_EQ(db->Statement->ConnPool, f.pool);
  EXPECT_EQ(f.pool->pings, 1);
  EXPECT_EQ(db->Callback().processors.size(), 6u);
}

// An initialisation failure skips the ping, hence 0 expected pings, while a failing ping has been
// tried once. Both come after NewHandle, so the handle is not null.
TEST(Open, InitializeOrPingFailureIsLoggedOnce) {
  struct Case {
    const char* name;
    bool initFails;
    bool pingFails;
    int wantPings;
  };
  for (Case c : {Case{"initialize", true, false, 0}, Case{"ping", false, true, 1}}) {
    SCOPED_TRACE(c.name);
    // A new fixture per case keeps ping counts and logged lines from adding up across cases.
    Fixture f;
    if (c.initFails) f.dialect->InitializeError = base::New("no dice");
    if (c.pingFails) f.pool->PingError = base::New("no dice");
    DBPtr db;
    base::Error err = Open(f.dialect, {f.config}, &db);
    ASSERT_TRUE(err);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(f.pool->pings, c.wantPings);
    EXPECT_EQ(f.log->Lines(),
              std::vector<std::string>{"error: failed to initialize database, got error no dice"});
  }
}

TEST(Open, DisableAutomaticPingAndPrepareStmt) {
  Fixture f;
  f.config->DisableAutomaticPing = true;
  f.config->PrepareStmt = true;
  DBPtr db;
  ASSERT_FALSE(Open(f.dialect, {f.config}, &db));
  EXPECT_EQ(f.pool->pings, 0);
  auto* prepared = dynamic_cast<PreparedStmtDB*>(db->Config->ConnPool.get());
  ASSERT_NE(prepared, nullptr);
  // Open must set the root statement's pool again after wrapping; otherwise the statement would
  // bypass the prepared-statement pool.
  EXPECT_EQ(db->Statement->ConnPool, db->Config->ConnPool);
  // The wrapper holds the dialect's pool, which proves that it was built after the dialect had set
  // it.
  EXPECT_EQ(prepared->Wrapped(), f.pool);
}

TEST(DB, AddErrorJoinsAndMatchesTheNewest) {
  Fixture f;
  DBPtr db;
  ASSERT_FALSE(Open(f.dialect, {f.config}, &db));
  // Errors are recorded on an instance, so the root handle stays without one.
  DBPtr tx = db->getInstance();
  EXPECT_FALSE(tx->AddError(base::Error()));
  base::Error a = base::New("a"), b = base::New("b");
  tx->AddError(a);
  tx->AddError(b);
  EXPECT_EQ(tx->Error.Message(), "a; b");
  EXPECT_TRUE(base::Is(tx->Error, b));
  // The first error went in through %v, as text alone, so it shows in the message but can no
  // longer be matched.
  EXPECT_FALSE(base::Is(tx->Error, a));
  EXPECT_EQ(tx->AddError(base::Error()).Message(), "a; b");
}

TEST(DB, SessionCloneLevelsAndSettings) {
  Fixture f;
  DBPtr db;
  ASSERT_FALSE(Open(f.dialect, {f.config}, &db));

  // A plain session is at level 2 and shares the root's statement until getInstance copies it; its
  // Config is a separate record, so its settings do not reach the root.
  DBPtr s = db->Session(Session{});
  EXPECT_EQ(s->clone, 2);
  EXPECT_EQ(s->Statement, db->Statement);
  EXPECT_NE(s->Config, db->Config);
  Session fresh;
  // NewDB gives level 1, so chains from this session start with a new statement, as they do from
  // the root.
  fresh.NewDB = true;
  EXPECT_EQ(db->Session(fresh)->clone, 1);

  // Set on the root gives an instance; the root's statement never sees it.
  DBPtr tx = db->Set("k", 1);
  EXPECT_NE(tx, db);
  EXPECT_TRUE(tx->Get("k"));
  EXPECT_FALSE(db->Get("k"));

  DBPtr inst = tx->InstanceSet("i", 2);
  EXPECT_TRUE(inst->InstanceGet("i"));
  // A copy of the statement keeps plain settings, never instance ones.
  DBPtr copy = inst->Session(Session{})->getInstance();
  EXPECT_TRUE(copy->Get("k"));
  EXPECT_FALSE(copy->InstanceGet("i"));

  // A flag left false never clears what the copy inherited.
  Session global;
  global.AllowGlobalUpdate = true;
  // The first session turns the flag on and the second leaves it false, so the true seen below was
  // inherited through two copies of the Config.
  DBPtr g = db->Session(global)->Session(Session{});
  EXPECT_TRUE(g->Config->AllowGlobalUpdate);
  EXPECT_FALSE(db->Config->AllowGlobalUpdate);
}

TEST(DB, DebugLogsAtInfoWithoutTouchingTheSource) {
  Fixture f;
  DBPtr db;
  ASSERT_FALSE(Open(f.dialect, {f.config}, &db));
  DBPtr d = db->Debug();
  EXPECT_EQ(d->Config->Logger->Level(), logger::Info);
  // Comparing pointers shows that the root still has the very logger it was opened with.
  EXPECT_EQ(db->Config->Logger, f.log);
}

TEST(DB, UseRegistersOnce) {
  Fixture f;
  DBPtr db;
  ASSERT_FALSE(Open(f.dialect, {f.config}, &db));
  auto plugin = std::make_shared<CountingPlugin>();
  EXPECT_FALSE(db->Use(plugin));
  // The same plug-in again is refused before its Initialize runs, which the count at the end
  // confirms.
  base::Error err = db->Use(plugin);
  EXPECT_TRUE(base::Is(err, ErrRegistered));
  EXPECT_EQ(err.Message(), "registered");
  EXPECT_EQ(plugin->calls, 1);
}

TEST(DB, SQLDBOfAPoolWithoutHandle) {
  Fixture f;
  DBPtr db;
  ASSERT_FALSE(Open(f.dialect, {f.config}, &db));
  std::shared_ptr<sql::DB> out;
  EXPECT_TRUE(base::Is(db->SQLDB(&out), ErrInvalidDB));
}

// The fake pool has no transaction abilities, so the calls must report an error on the returned
// handle.
TEST(Transaction, CallsWithoutATransaction) {
  Fixture f;
  DBPtr db;
  ASSERT_FALSE(Open(f.dialect, {f.config}, &db));
  struct Case {
    const char* name;
    std::function<DBPtr(DBPtr)> call;
    const base::Error* want;
  };
  std::vector<Case> cases = {
      {"commit", [](DBPtr h) { return h->Commit(); }, &ErrInvalidTransaction},
      {"rollback", [](DBPtr h) { return h->Rollback(); }, &ErrInvalidTransaction},
      {"begin on a pool that cannot", [](DBPtr h) { return h->Begin(); }, &ErrInvalidTransaction},
      {"savepoint without support", [](DBPtr h) { return h->SavePoint("x"); },
       &ErrUnsupportedDriver},
      {"rollback to without support", [](DBPtr h) { return h->RollbackTo("x"); },
       &ErrUnsupportedDriver},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Errors stay on a handle and are joined, so each case gets its own instance.
    DBPtr r = c.call(db->getInstance());
    EXPECT_TRUE(base::Is(r->Error, *c.want)) << r->Error.Message();
  }
}

// A pool whose transactions cannot begin (the server went away).
class FailingBeginner : public testing::FakePool, public ConnPoolBeginner {
 public:
  // Leaves the out pointer untouched, so Begin has no transaction pool to use.
  base::Error BeginTx(const base::Context&, const sql::TxOptions&,
                      std::shared_ptr<ConnPool>*) override {
    return base::New("connection refused");
  }
};

TEST(Transaction, FailedBeginLeavesAPoolThatRefuses) {
  Fixture f;
  auto pool = std::make_shared<FailingBeginner>();
  f.dialect->Pool = pool;
  DBPtr db;
  ASSERT_FALSE(Open(f.dialect, {f.config}, &db));
  DBPtr tx = db->Begin();
  ASSERT_TRUE(tx->Error);
  EXPECT_EQ(tx->Error.Message(), "connection refused");
  ASSERT_NE(tx->Statement->ConnPool, nullptr);
  // The original pool must not remain: statements meant for the transaction would otherwise run
  // directly on it.
  EXPECT_NE(tx->Statement->ConnPool, pool);
  EXPECT_TRUE(
      base::Is(tx->Statement->ConnPool->ExecContext(base::Background(), "SELECT 1", {}, nullptr),
               ErrInvalidTransaction));
  // Cleared so that the next check sees what Commit itself reports, not the begin failure.
  tx->Error = base::Error();
  EXPECT_TRUE(base::Is(tx->Commit()->Error, ErrInvalidTransaction));
  tx->Error = base::Error();
  // Unlike Commit, Rollback after a failed begin reports nothing, so cleaning up adds no second
  // error.
  EXPECT_FALSE(tx->Rollback()->Error);

  // Transaction returns the begin failure and runs nothing.
  bool ran = false;
  base::Error err = db->Transaction([&](DBPtr) {
    ran = true;
    return base::Error();
  });
  EXPECT_EQ(err.Message(), "connection refused");
  EXPECT_FALSE(ran);
}

// The recorded error must be tested before the database handle is asked for: this pool has none,
// and the result would be ErrInvalidDB instead of "earlier".
TEST(Transaction, ConnectionReturnsAnEarlierErrorUntouched) {
  Fixture f;
  DBPtr db;
  ASSERT_FALSE(Open(f.dialect, {f.config}, &db));
  DBPtr tx = db->getInstance();
  tx->AddError(base::New("earlier"));
  bool ran = false;
  base::Error err = tx->Connection([&](DBPtr) {
    ran = true;
    return base::Error();
  });
  EXPECT_EQ(err.Message(), "earlier");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace norq::velmar
