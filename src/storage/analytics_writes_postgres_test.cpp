// Raw batches through the intake into the SQL store's six writers on the
// test PostgreSQL (a schema of its own), whose writes run side by side:
// one batch's log lines come out in the writers' order, and several
// organisations' batches at once, from request tasks and plain threads,
// each end with exactly their own rows in every table (run under TSan
// too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analytics/logger/log.h"
#include "config/snapshot.h"
#include "logger/logger.h"
#include "runtime/scheduler.h"
#include "sql/db.h"
#include "sql/postgres/connector.h"
#include "storage/db_loader.h"
#include "storage/storage.h"
#include "storage/store/sql_store.h"

namespace norq::storage {
namespace {

// An unset variable and one set to nothing both come back as the empty string, so SetUp needs a
// single test for "no database".
std::string WritesDSN() {
  const char* dsn = std::getenv("NORQ_TEST_PG_DSN");
  return dsn == nullptr ? "" : std::string(dsn);
}

// The prefix has 23 characters and k adds one, which fills the varchar(24) key of
// vorl_organisations exactly. So k must stay within 0 to 9.
std::string WritesOrgID(int k) { return "5f1e2d3c4b5a6978877665b" + std::to_string(k); }

// A batch of org's records: classic, GraphQL and MCP ones, each naming
// its organisation in its API.
struct BatchShape {
  // At least one of the three must be above zero, since WritesBatch turns the last character it
  // wrote into the closing bracket.
  int classic, graph, mcp;
};

// All records of a batch carry one time stamp, taken now, because the intake drops records that
// are untimely.
std::string WritesBatch(const std::string& org, const BatchShape& shape) {
  const std::string ts = base::Time::Now().UTC().FormatRFC3339Nano();
  // Left without its closing brace, so that each loop below can append its own statistics object
  // before closing the record.
  const std::string common = R"("org_id":")" + org + R"(","api_id":"api-)" + org +
                             R"(","response_code":200,"timestamp":")" + ts + R"(")";
  std::string json = "[";
  for (int i = 0; i < shape.classic; ++i) json += "{" + common + "},";
  for (int i = 0; i < shape.graph; ++i) {
    json += "{" + common + R"(,"graphql_stats":{"IsGraphQL":true,"OperationType":1}},)";
  }
  for (int i = 0; i < shape.mcp; ++i) {
    json += "{" + common +
            R"(,"mcp_stats":{"is_mcp":true,"jsonrpc_method":"tools/call",)"
            R"("primitive_type":"tool","primitive_name":"t"}},)";
  }
  // Overwrites the comma after the last record: "[{..},{..}," becomes "[{..},{..}]". With no
  // records it would overwrite the opening bracket instead.
  json.back() = ']';
  return json;
}

// The lines of the process logger and of the analytics module's logger, in
// the order written, as "prefix: message" (the prefix empty for the
// process logger's).
class BothLogs {
 public:
  // Debug level is needed because the "Trying to store" lines are written with Debugf. Both
  // loggers are shared by the whole process, so their former levels are kept for the destructor.
  BothLogs() {
    for (logger::Logger* l : {&logger::GetLogger(), &analytics::logger::Log()}) {
      saved_.push_back(l->GetLevel());
      l->SetLevel(logger::Level::kDebug);
      // Writers running side by side may log from several threads, hence the lock. The callback
      // holds this, so the object must stay alive until the destructor has detached it.
      l->SetOutput([this](std::string_view line) {
        std::lock_guard lock(mu_);
        lines_.push_back(Short(line));
      });
    }
  }
  ~BothLogs() {
    size_t i = 0;
    // Must go through the loggers in the constructor's order, as saved_ is matched to them by
    // position alone.
    for (logger::Logger* l : {&logger::GetLogger(), &analytics::logger::Log()}) {
      l->SetOutput(nullptr);
      l->SetLevel(saved_[i++]);
    }
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  // Gives an empty string when from is absent. When the closing character is absent, the length
  // becomes huge and substr cuts it back to the rest of the line.
  static std::string Between(std::string_view line, std::string_view from, char to) {
    const size_t at = line.find(from);
    if (at == std::string_view::npos) return "";
    const size_t begin = at + from.size();
    return std::string(line.substr(begin, line.find(to, begin) - begin));
  }
  // The prefix is read up to the end of the line, so it has to be the last field. A line ending in
  // msg="Purged 2 records..." prefix=SQL-ulvo becomes "SQL-ulvo: Purged 2 records...".
  static std::string Short(std::string_view line) {
    std::string message = Between(line, "message=\"", '"');
    if (message.empty()) message = Between(line, "msg=\"", '"');
    return Between(line, " prefix=", '\n') + ": " + message;
  }

  // Guards lines_, which the logger callbacks append to while Lines copies it.
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<logger::Level> saved_;
};

class AnalyticsWritesPostgresTest : public ::testing::Test {
 protected:
  // Bounded by WritesOrgID, which has room for a single digit.
  static constexpr int kOrgs = 4;

  void SetUp() override {
    // A machine without the database skips these tests, while NORQ_TEST_REQUIRE_SERVICES turns the
    // same situation into a failure, so that a run meant to cover them cannot pass by skipping.
    if (WritesDSN().empty()) {
      if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_PG_DSN is not set";
      GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set";
    }
    // The process ID keeps test processes that share one database apart. A schema left behind by
    // an earlier process with the same ID is dropped first.
    schema_ = "analyticswrites_" + std::to_string(::getpid());
    admin_ = sql::OpenDB(sql::postgres::NewConnector(WritesDSN()));
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Exec("CREATE SCHEMA " + schema_);
    Exec("CREATE TABLE " + schema_ +
         ".vorl_organisations (_id varchar(24) PRIMARY KEY, hybrid_enabled boolean)");
    for (int k = 0; k < kOrgs; ++k) {
      Exec("INSERT INTO " + schema_ + ".vorl_organisations VALUES ('" + WritesOrgID(k) +
           "', true)");
      // The same IDs return in every test of this fixture, so each starts with nothing cached
      // under them.
      ClientsCache().Delete(WritesOrgID(k));
    }
    config::SetGlobal([&](config::KespConfig* c) {
      *c = config::KespConfig();
      c->AnalyticsConfig.Type = "postgres";
      // The search_path option sends unqualified table names to the test's schema. Appending it
      // this way needs a DSN in keyword=value form, not a URL.
      c->AnalyticsConfig.ConnectionString =
          WritesDSN() + " options='-c search_path=" + schema_ + "'";
    });
    store_ = std::make_shared<store::SQLStore>();
    base::Error err = store_->Connect();
    ASSERT_FALSE(err) << err.Message();
    store_->InitUlvos();
    // InitUlvos hands back no error here, so its outcome is checked through the store's own state.
    ASSERT_TRUE(store_->HasSQLUlvo() && store_->HasAggregateUlvo());
    loader_ = std::make_unique<DBLoader>(store_);
  }
  // Runs after a skipped or failed SetUp too, when admin_ may still be null. The loader and the
  // store are released before their tables are dropped.
  void TearDown() override {
    loader_.reset();
    store_.reset();
    if (admin_) Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }
  // A failed assertion leaves only this helper, not its caller: SetUp carries on with its next
  // statement, but the test body is then not run.
  void Exec(const std::string& q) {
    base::Error err = admin_->ExecContext(base::Background(), q);
    ASSERT_FALSE(err) << q << ": " << err.Message();
  }
  int64_t Count(const std::string& q) {
    sql::Row row = admin_->QueryRowContext(base::Background(), q);
    // Stays at -1 if the scan fails, a value no row count can equal.
    int64_t n = -1;
    EXPECT_FALSE(row.Scan(&n)) << q;
    return n;
  }
  int64_t Rows(const std::string& table, const std::string& column, const std::string& org) {
    return Count("SELECT count(*) FROM " + schema_ + "." + table + " WHERE " + column + " = '" +
                 org + "'");
  }
  // Only the 'total' rows are summed, leaving out those of other dimensions. The sum over no rows
  // is NULL in SQL, which coalesce turns into 0.
  int64_t Hits(const std::string& table, const std::string& org) {
    return Count("SELECT coalesce(sum(counter_hits), 0) FROM " + schema_ + "." + table +
                 " WHERE dimension_value = 'total' AND org_id = '" + org + "'");
  }

  std::string schema_;
  std::shared_ptr<sql::DB> admin_;
  std::shared_ptr<store::SQLStore> store_;
  std::unique_ptr<DBLoader> loader_;
};

TEST_F(AnalyticsWritesPostgresTest, ABatchsLinesComeOutInTheWritersOrder) {
  const std::string org = WritesOrgID(0);
  std::vector<std::string> lines;
  {
    // Lives in a block of its own, so that the loggers are restored before the comparison below.
    BothLogs logs;
    ASSERT_FALSE(loader_->StoreAnalytics(WritesBatch(org, {6, 2, 2}), org));
    for (const std::string& line : logs.Lines()) {
      if (line.find("records...") != std::string::npos ||
          line.find("Selective") != std::string::npos ||
          line.find("Trying to store") != std::string::npos) {
        lines.push_back(line);
      }
    }
  }
  // All 10 records are offered to each writer, which keeps its own kind: 6 classic + 2 GraphQL = 8
  // for the first, then 2 and 2. The failed selective write appears in the log, yet StoreAnalytics
  // succeeds because that write has no say in the answer.
  const std::vector<std::string> want = {
      "SQL-ulvo: Attempting to write 10 records...",
      "SQL-ulvo: Purged 8 records...",
      "GraphSQL-Ulvo: Attempting to write 10 records...",
      "GraphSQL-Ulvo: Purged 2 records...",
      "MCPSQL-Ulvo: Attempting to write 10 records...",
      "MCPSQL-Ulvo: Purged 2 records...",
      ": Trying to store Selective Analytics in postgres storage",
      ": Selective analytics storage is not supported by NORQ and SQL. We highly recommend to "
      "forward analytics to vorl-ulvo",
      ": Error writing Selective Analytics to postgres ",
      ": Trying to store Aggregate Analytics in postgres storage",
      "SQL-aggregate-ulvo: Attempting to write 10 records...",
      "SQL-aggregate-ulvo: Purged 10 records...",
      "SQL-aggregate-ulvo: Attempting to write 10 records...",
      "SQL-aggregate-ulvo: Purged 10 records...",
      "sql-mcp-aggregate-ulvo: Attempting to write 10 records...",
      "sql-mcp-aggregate-ulvo: Purged 2 records...",
  };
  EXPECT_EQ(lines, want);
}

TEST_F(AnalyticsWritesPostgresTest, OrganisationsWritingAtOnceEachGetTheirOwnRows) {
  constexpr int kCallersPerOrg = 4;
  constexpr int kBatchesPerCaller = 6;
  // Three different counts, so that records landing in the wrong table change its total.
  constexpr BatchShape kShape{7, 3, 2};
  std::mutex mu;
  std::vector<std::string> faults;
  auto push = [&](int k) {
    const std::string org = WritesOrgID(k);
    // Built once and sent six times. The copies are identical down to the time stamp, and each
    // must still be counted.
    const std::string batch = WritesBatch(org, kShape);
    for (int b = 0; b < kBatchesPerCaller; ++b) {
      if (base::Error err = loader_->StoreAnalytics(batch, org)) {
        std::lock_guard lock(mu);
        faults.push_back(err.Message());
      }
    }
  };
  // Half the callers are request tasks, as the RPC server runs them, half
  // plain threads.
  runtime::Scheduler& scheduler = runtime::Scheduler::Default();
  std::vector<std::thread> threads;
  std::vector<std::future<void>> tasks;
  for (int c = 0; c < kOrgs * kCallersPerOrg; ++c) {
    // With 4 organisations and 16 callers each gets 4 callers. Even k fall to plain threads and
    // odd k to request tasks.
    const int k = c % kOrgs;
    if (c % 2 == 0) {
      threads.emplace_back([&, k] { push(k); });
      continue;
    }
    // Shared because a std::promise cannot be copied, while filling a vector from a braced list
    // copies its elements.
    auto done = std::make_shared<std::promise<void>>();
    tasks.push_back(done->get_future());
    std::vector<runtime::Scheduler::Task> task{[&, k, done] {
      push(k);
      done->set_value();
    }};
    scheduler.Submit(scheduler.Next(), task);
  }
  for (auto& t : threads) t.join();
  for (auto& f : tasks) {
    // A task that never finishes fails the test after the limit rather than hanging it.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  }
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();

  // 4 callers with 6 batches make 24 per organisation. That means 240 rows in vorl_analytics,
  // which takes classic and GraphQL records, 72 in the GraphQL table and 48 in the MCP one. The
  // aggregates keep the kinds apart: 168, 72 and 48 hits.
  const int64_t batches = kCallersPerOrg * kBatchesPerCaller;
  for (int k = 0; k < kOrgs; ++k) {
    const std::string org = WritesOrgID(k);
    EXPECT_EQ(Rows("vorl_analytics", "orgid", org), batches * (kShape.classic + kShape.graph))
        << org;
    EXPECT_EQ(Rows("vorl_analytics_graph", "analytics_orgid", org), batches * kShape.graph) << org;
    EXPECT_EQ(Rows("vorl_analytics_mcp", "analytics_orgid", org), batches * kShape.mcp) << org;
    EXPECT_EQ(Hits("vorl_aggregated", org), batches * kShape.classic) << org;
    EXPECT_EQ(Hits("vorl_graph_aggregated", org), batches * kShape.graph) << org;
    EXPECT_EQ(Hits("vorl_mcp_aggregated", org), batches * kShape.mcp) << org;
    ClientsCache().Delete(org);
  }
}

}  // namespace
}  // namespace norq::storage
