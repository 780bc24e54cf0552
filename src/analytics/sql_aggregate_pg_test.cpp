// The conflict expressions of the aggregate and uptime rows run by
// PostgreSQL: a stored row and a proposed row with the same key merge as
// the expressions say. Needs NORQ_TEST_PG_DSN (scripts/test-services).
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "analytics/sql_aggregate.h"
#include "analytics/uptime.h"
#include "reflect/describe.h"

namespace norq::analytics {
namespace {

class Conn {
 public:
  explicit Conn(const char* dsn) : c_(PQconnectdb(dsn)) {}
  ~Conn() { PQfinish(c_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  bool ok() const { return PQstatus(c_) == CONNECTION_OK; }
  // Runs sql; returns the first value of the first row, or the error text
  // prefixed with "ERROR: ".
  std::string Run(const std::string& sql) {
    PGresult* r = PQexec(c_, sql.c_str());
    std::string out;
    auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      out = std::string("ERROR: ") + PQerrorMessage(c_);
    } else if (status == PGRES_TUPLES_OK && PQntuples(r) > 0) {
      out = PQgetvalue(r, 0, 0);
    }
    PQclear(r);
    return out;
  }

 private:
  PGconn* c_;
};

std::string ColumnType(const reflect::TypeInfo& t) {
  switch (t.kind()) {
    case reflect::Kind::kFloat64:
      return "double precision";
    case reflect::Kind::kInt64:
      return "bigint";
    case reflect::Kind::kTime:
      return "timestamptz";
    default:
      return "text";
  }
}

// A table with the rows' id, counter and code columns, dropped with the
// fixture.
class ConflictTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dsn = std::getenv("NORQ_TEST_PG_DSN");
    if (dsn == nullptr) {
      const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
      if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_PG_DSN is not set";
      GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set";
    }
    db_ = std::make_unique<Conn>(dsn);
    ASSERT_TRUE(db_->ok());
    table_ = "analytics_conflict_" + std::to_string(::getpid());
    std::string create = "CREATE TABLE " + table_ + " (id text PRIMARY KEY";
    for (const auto& f : reflect::TypeOf<Counter>().Fields()) {
      create += ", counter_" + f.tag.Get("json") + " " + ColumnType(f.Type());
    }
    for (const auto& f : reflect::TypeOf<Code>().Fields()) {
      create += ", code_" + f.tag.Get("json") + " bigint";
    }
    ASSERT_EQ(db_->Run(create + ")"), "");
  }
  void TearDown() override {
    if (db_) db_->Run("DROP TABLE IF EXISTS " + table_);
  }

  // Inserts a row, merging it into the stored one with the assignments.
  std::string Upsert(const std::string& columns, const std::string& values,
                     const std::map<std::string, Expr>& assignments) {
    std::string set;
    for (const auto& [col, e] : assignments) {
      set += (set.empty() ? "" : ", ") + col + " = " + e.SQL;
    }
    return db_->Run("INSERT INTO " + table_ + " (" + columns + ") VALUES (" + values +
                    ") ON CONFLICT (id) DO UPDATE SET " + set);
  }
  std::string Row(const std::string& columns) {
    return db_->Run("SELECT concat_ws(',', " + columns + ") FROM " + table_ + " WHERE id = 'k'");
  }

  std::unique_ptr<Conn> db_;
  std::string table_;
};

TEST_F(ConflictTableTest, AggregateRowsMerge) {
  const std::string cols =
      "id, counter_hits, counter_total_latency, counter_latency, counter_max_latency, "
      "counter_min_latency, counter_bytes_in, counter_last_time, code_404";
  auto merge = OnConflictAssignments(table_, "excluded");
  EXPECT_EQ(Upsert(cols, "'k', 2, 10, 5, 5, 5, 100, '2026-01-01T00:00:00Z', 1", merge), "");
  EXPECT_EQ(Upsert(cols, "'k', 3, 20, 6.67, 3, 3, 50, '2026-01-01T00:01:00Z', 2", merge), "");
  EXPECT_EQ(Row("counter_hits, counter_total_latency, counter_latency, counter_max_latency, "
                "counter_min_latency, counter_bytes_in, extract(epoch from counter_last_time), "
                "code_404"),
            "5,30,6,5,3,150,1767225660.000000,3");
}

// Rows without hits (network-only records) divide by nothing and carry no
// minimum: the stored average and minimum stay.
TEST_F(ConflictTableTest, ZeroHitRowsMerge) {
  const std::string cols =
      "id, counter_hits, counter_error, counter_total_latency, counter_latency, "
      "counter_min_latency, counter_bytes_in";
  auto merge = OnConflictAssignments(table_, "excluded");
  EXPECT_EQ(Upsert(cols, "'k', 0, 0, 0, 0, 0, 10", merge), "");
  EXPECT_EQ(Upsert(cols, "'k', 0, 0, 0, 0, 0, 5", merge), "");
  EXPECT_EQ(Row("counter_hits, counter_latency, counter_min_latency, counter_bytes_in"),
            "0,0,0,15");
  EXPECT_EQ(Upsert(cols, "'k', 2, 0, 8, 4, 3, 0", merge), "");
  EXPECT_EQ(Upsert(cols, "'k', 0, 0, 0, 0, 0, 1", merge), "");
  EXPECT_EQ(Upsert(cols, "'k', 1, 1, 1, 1, 1, 0", merge), "");
  EXPECT_EQ(Row("counter_hits, counter_error, counter_latency, counter_min_latency"), "3,1,3,3");
}

TEST_F(ConflictTableTest, UptimeRowsMerge) {
  const std::string cols =
      "id, counter_hits, counter_success, counter_total_request_time, counter_request_time, "
      "counter_max_latency, code_200";
  auto merge = OnConflictUptimeAssignments(table_, "excluded");
  EXPECT_EQ(Upsert(cols, "'k', 2, 2, 40, 20, 7, 2", merge), "");
  EXPECT_EQ(Upsert(cols, "'k', 2, 1, 20, 10, 9, 1", merge), "");
  // The request time is the summed total over the summed hits; maxima are
  // not merged for uptime rows.
  EXPECT_EQ(Row("counter_hits, counter_success, counter_total_request_time, "
                "counter_request_time, counter_max_latency, code_200"),
            "4,3,60,15,7,3");
}

}  // namespace
}  // namespace norq::analytics
