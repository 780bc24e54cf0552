/*
 * Checks how a processor orders its registered steps, and how running it prepares a statement,
 * calls the steps and tidies up afterwards. Every test opens a DB on a fake dialect, pool and
 * logger, so no server takes part. The ordering tests let each step append its name to a vector,
 * and that vector, compared after the run, shows both the order and which handler won. Registering
 * already settles the order and returns any conflict, so some tests look at that error before they
 * execute anything.
 */
#include "velmar/callbacks.h"

#include <gtest/gtest.h>

#include "velmar/errors.h"
#include "velmar/statement.h"
#include "velmar/testing_fakes_test.h"

namespace norq::velmar {

// The model for tests that need a real record; its table name comes out as "gadgets".
struct Gadget {
  reflect::GoInt ID = 0;
  std::string Name;
};
NORQ_RECORD(Gadget, "velmartest", (ID, ""), (Name, ""));

namespace {

// Keeps the error instead of asserting on it, because one test expects opening to fail.
struct Opened {
  DBPtr db;
  std::shared_ptr<testing::RecordingLogger> log;
  base::Error err;
};

// onInitialize runs inside Open, which lets a test register steps before Open gives its verdict on
// the chains.
Opened OpenFake(std::function<void(DB&)> onInitialize = nullptr, bool dryRun = false) {
  auto dialect = std::make_shared<testing::FakeDialect>();
  dialect->Pool = std::make_shared<testing::FakePool>();
  dialect->OnInitialize = std::move(onInitialize);
  auto config = std::make_shared<Config>();
  auto log = std::make_shared<testing::RecordingLogger>();
  config->Logger = log;
  config->DryRun = dryRun;
  Opened o;
  // The logger is shared with the config, so the lines written during Open can be read as well.
  o.log = log;
  o.err = Open(dialect, {config}, &o.db);
  return o;
}

// Registers steps that append their own name to *ran.
Handler Step(std::vector<std::string>* ran, std::string name) {
  // The vector is held by pointer and must outlive each run of the step; the name is copied.
  return [ran, name](DB&) { ran->push_back(name); };
}

// Each case registers steps on a fresh DB and compares the names in the order they ran.
TEST(Processor, OrderFollowsConstraints) {
  struct Case {
    const char* name;
    std::function<void(processor&, std::vector<std::string>*)> reg;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"registration order without constraints",
       [](processor& p, std::vector<std::string>* r) {
         p.Register("a", Step(r, "a"));
         p.Register("b", Step(r, "b"));
         p.Register("c", Step(r, "c"));
       },
       {"a", "b", "c"}},
      {"before places directly ahead",
       [](processor& p, std::vector<std::string>* r) {
         p.Register("a", Step(r, "a"));
         p.Register("b", Step(r, "b"));
         // The step goes right ahead of b and not to the front, so the result is a, c, b.
         p.Before("b").Register("c", Step(r, "c"));
       },
       {"a", "c", "b"}},
      {"after a step registered later",
       [](processor& p, std::vector<std::string>* r) {
         p.Register("a", Step(r, "a"));
         // When c is registered, b is still unknown. That is no error: the order is settled again
         // once b arrives.
         p.After("b").Register("c", Step(r, "c"));
         p.Register("b", Step(r, "b"));
       },
       {"a", "b", "c"}},
      {"before all and after all",
       [](processor& p, std::vector<std::string>* r) {
         // The star stands for all other steps. The last step is registered first here, so
         // registration order alone would give a wrong result.
         p.After("*").Register("last", Step(r, "last"));
         p.Register("a", Step(r, "a"));
         p.Before("*").Register("first", Step(r, "first"));
         p.Register("b", Step(r, "b"));
       },
       {"first", "a", "b", "last"}},
      {"replace keeps the place",
       [](processor& p, std::vector<std::string>* r) {
         p.Register("a", Step(r, "a"));
         p.Register("b", Step(r, "b"));
         p.Register("c", Step(r, "c"));
         // The capital letter only marks the new handler in the output; the step is still named b
         // and keeps its second place.
         p.Replace("b", Step(r, "B"));
       },
       {"a", "B", "c"}},
      {"remove drops the step",
       [](processor& p, std::vector<std::string>* r) {
         p.Register("a", Step(r, "a"));
         p.Register("b", Step(r, "b"));
         p.Remove("a");
       },
       {"b"}},
      {"a second register runs at the first place",
       [](processor& p, std::vector<std::string>* r) {
         p.Register("a", Step(r, "a1"));
         p.Register("b", Step(r, "b"));
         // The newer handler runs, but at the place of the first registration: a2, b and not b,
         // a2.
         p.Register("a", Step(r, "a2"));
       },
       {"a2", "b"}},
      {"a false match drops the record for good",
       [](processor& p, std::vector<std::string>* r) {
         p.Match([](DB&) { return false; }).Register("a", Step(r, "a"));
         p.Register("b", Step(r, "b"));
         p.Match([](DB&) { return true; }).Register("c", Step(r, "c"));
       },
       {"b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Registrations stay on the processor, so sharing one DB would let the steps of one case run
    // in the next.
    Opened o = OpenFake();
    ASSERT_FALSE(o.err) << o.err.Message();
    std::vector<std::string> ran;
    processor& p = o.db->Callback().Query();
    c.reg(p, &ran);
    EXPECT_FALSE(p.err) << p.err.Message();
    p.Execute(o.db->getInstance());
    EXPECT_EQ(ran, c.want);
  }
}

TEST(Processor, WarningsForDuplicatesAndRemovals) {
  Opened o = OpenFake();
  processor& p = o.db->Callback().Create();
  std::vector<std::string> ran;
  p.Register("a", Step(&ran, "a"));
  p.Register("a", Step(&ran, "a"));
  p.Remove("never");
  p.Execute(o.db->getInstance());
  // Both handlers append the same text, so a single entry proves that only one of them ran.
  EXPECT_EQ(ran, std::vector<std::string>{"a"});
  int duplicated = 0, removing = 0;
  for (const std::string& l : o.log->Lines()) {
    // A find limited to position 0 works as a prefix test; what follows "from" is left out of the
    // comparison.
    if (l.rfind("warn: duplicated callback `a` from ", 0) == 0) duplicated++;
    if (l.rfind("warn: removing callback `never` from ", 0) == 0) removing++;
  }
  // Every compile after the duplicate warns again, as the records stay.
  EXPECT_GE(duplicated, 1);
  // The removal is the last change to the chain, so it is reported once, unlike the duplicate.
  EXPECT_EQ(removing, 1);
}

TEST(Processor, ConflictsFailWithGoMessage) {
  struct Case {
    const char* name;
    bool before;
  };
  for (Case c : {Case{"before", true}, Case{"after", false}}) {
    SCOPED_TRACE(c.name);
    Opened o = OpenFake();
    processor& p = o.db->Callback().Delete();
    std::vector<std::string> ran;
    base::Error err;
    if (c.before) {
      p.Register("a", Step(&ran, "a"));
      p.Register("b", Step(&ran, "b"));
      // The first registration of b stands behind a, while this one asks for a place ahead of a.
      // The two cannot both hold.
      err = p.Before("a").Register("b", Step(&ran, "b2"));
    } else {
      p.Register("b", Step(&ran, "b"));
      p.Register("a", Step(&ran, "a"));
      // The mirror case: b already stands ahead of a and now asks to follow it.
      err = p.After("a").Register("b", Step(&ran, "b2"));
    }
    ASSERT_TRUE(err);
    // The expected text is the same for both cases, also where the constraint was given with
    // After.
    EXPECT_EQ(err.Message(), "conflicting callback b with before a");
    // A failed compile leaves no steps to run, not the previous order.
    EXPECT_TRUE(p.fns.empty());
    bool logged = false;
    for (const std::string& l : o.log->Lines()) {
      logged |= l == "error: Got error when compile callbacks, got " + err.Message();
    }
    EXPECT_TRUE(logged);
    // The chain runs nothing, so the run must not read as a success.
    DBPtr ran_on = p.Execute(o.db->getInstance());
    EXPECT_TRUE(base::Is(ran_on->Error, err));
  }
}

TEST(Processor, CycleIsAnErrorNotARecursion) {
  Opened o = OpenFake();
  processor& p = o.db->Callback().Raw();
  std::vector<std::string> ran;
  // Waiting for an unknown b is allowed, so only the next registration, which closes the circle,
  // has its error checked.
  p.After("b").Register("a", Step(&ran, "a"));
  base::Error err = p.After("a").Register("b", Step(&ran, "b"));
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("cycle"), std::string::npos) << err.Message();
}

TEST(Open, ConflictingChainFailsOpen) {
  // The results of Register are dropped in this callback, so the conflict has to reach the caller
  // through Open itself.
  Opened o = OpenFake([](DB& db) {
    processor& p = db.Callback().Update();
    p.Register("a", [](DB&) {});
    p.Register("b", [](DB&) {});
    p.Before("a").Register("b", [](DB&) {});
  });
  ASSERT_TRUE(o.err);
  EXPECT_EQ(o.err.Message(), "conflicting callback b with before a");
  // The DB is handed out even though opening failed.
  ASSERT_NE(o.db, nullptr);
}

TEST(Processor, GetFindsLatestNonRemoval) {
  Opened o = OpenFake();
  processor& p = o.db->Callback().Row();
  std::vector<std::string> ran;
  p.Register("a", Step(&ran, "first"));
  p.Register("a", Step(&ran, "second"));
  ASSERT_NE(p.Get("a"), nullptr);
  (*p.Get("a"))(*o.db);
  // Of two registrations with the same name, the later one is returned.
  EXPECT_EQ(ran, std::vector<std::string>{"second"});
  p.Remove("a");
  // The earlier registration of a removed step is still found.
  ASSERT_NE(p.Get("a"), nullptr);
  EXPECT_EQ(p.Get("missing"), nullptr);
}

TEST(Execute, PreparesStatementTracesAndResets) {
  Opened o = OpenFake();
  processor& p = o.db->Callback().Query();
  // A statement without clauses of its own takes this list for the run.
  p.Clauses = {"SELECT", "FROM"};
  std::vector<std::string> seenClauses;
  p.Register("x", [&](DB& db) {
    // Copied while the step runs, because the list is cleared again before Execute returns.
    seenClauses = db.Statement->BuildClauses;
    db.Statement->SQL = "SELECT 1";
  });

  DBPtr tx = o.db->getInstance();
  auto g = reflect::Dynamic::Of(Gadget{});
  tx->Statement->Dest = g;
  tx = p.Execute(tx);
  EXPECT_FALSE(tx->Error);
  EXPECT_EQ(seenClauses, p.Clauses);
  EXPECT_TRUE(tx->Statement->BuildClauses.empty());
  // The text is cleared after it was traced, which is why the log below still has it.
  EXPECT_TRUE(tx->Statement->SQL.empty());
  EXPECT_EQ(tx->Statement->Table, "gadgets");
  // The destination stood in for the model.
  EXPECT_NE(tx->Statement->Model.AsDynamic(), nullptr);
  EXPECT_EQ(tx->Statement->ReflectValue.Type, &reflect::TypeOf<Gadget>());
  EXPECT_EQ(o.log->Traces(), std::vector<std::string>{"SELECT 1"});

  // A statement's own clause list stays.
  DBPtr own = o.db->getInstance();
  // This list was set by the caller, so it is neither replaced by the processor's nor cleared
  // after the run.
  own->Statement->BuildClauses = {"WHERE"};
  own = p.Execute(own);
  EXPECT_EQ(own->Statement->BuildClauses, std::vector<std::string>{"WHERE"});
}

TEST(Execute, DryRunKeepsSQL) {
  Opened o = OpenFake(nullptr, /*dryRun=*/true);
  processor& p = o.db->Callback().Raw();
  p.Register("x", [](DB& db) {
    db.Statement->SQL = "DELETE FROM t WHERE id = $1";
    db.Statement->Vars.push_back(clause::Value(7));
  });
  DBPtr tx = p.Execute(o.db->getInstance());
  // In dry-run mode text and variables survive the run, since reading them is the point of it.
  EXPECT_EQ(tx->Statement->SQL, "DELETE FROM t WHERE id = $1");
  EXPECT_EQ(tx->Statement->Vars.size(), 1u);
}

TEST(Execute, DestinationAndModelErrors) {
  struct Case {
    const char* name;
    std::function<void(Statement&)> setup;
    // Only the end of the message is compared, so text in front of it may vary.
    std::string wantSuffix;  // empty: no error
  };
  std::vector<Case> cases = {
      {"empty reference",
       [](Statement& s) { s.Dest = reflect::Dynamic::Of(reflect::Ptr<Gadget>()); },
       "invalid value, should be pointer to struct or slice"},
      {"map with a table",
       [](Statement& s) {
         s.Table = "gadgets";
         s.Dest = reflect::Dynamic::Of(reflect::Dynamic::Object{});
       },
       ""},
      {"map without a table",
       [](Statement& s) { s.Dest = reflect::Dynamic::Of(reflect::Dynamic::Object{}); },
       "Table not set, please set it like: db.Model(&user) or db.Table(\"users\")"},
      {"inner empty reference is filled",
       [](Statement& s) {
         // The outer reference is set and the inner one is null. Execute can fill the inner one,
         // whereas the null outer reference of the first case is an error.
         s.Dest = reflect::Dynamic::Of(reflect::Ptr<reflect::Ptr<Gadget>>::Make());
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o = OpenFake();
    bool stepRan = false;
    o.db->Callback().Query().Register("x", [&](DB&) { stepRan = true; });
    DBPtr tx = o.db->getInstance();
    c.setup(*tx->Statement);
    tx = o.db->Callback().Query().Execute(tx);
    // Holds for the failing cases too: an error found while preparing does not keep the steps from
    // being called, so a step has to check db.Error itself.
    EXPECT_TRUE(stepRan);
    if (c.wantSuffix.empty()) {
      EXPECT_FALSE(tx->Error) << tx->Error.Message();
    } else {
      ASSERT_TRUE(tx->Error);
      const std::string m = tx->Error.Message();
      // The minimum keeps the start position from wrapping below zero when the message is shorter
      // than the suffix; the comparison then fails normally.
      EXPECT_EQ(m.substr(m.size() - std::min(m.size(), c.wantSuffix.size())), c.wantSuffix);
    }
  }
}

TEST(Execute, ScopesRunBeforeTheChain) {
  Opened o = OpenFake();
  std::string table;
  // Read inside the step, so a scope applied after the chain would leave this empty.
  o.db->Callback().Query().Register("x", [&](DB& db) { table = db.Statement->Table; });
  DBPtr tx = o.db->Scopes({[](DBPtr db) { return db->Table("scoped"); }});
  o.db->Callback().Query().Execute(tx);
  EXPECT_EQ(table, "scoped");
  // Scopes are taken off the statement when they run, so a second run does not apply them again.
  EXPECT_TRUE(tx->Statement->scopes.empty());
}

}  // namespace
}  // namespace norq::velmar
