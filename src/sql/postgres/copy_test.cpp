// COPY ... FROM STDIN and the bulk text forms against the test PostgreSQL:
// a row sent as a COPY row or as array elements is stored as the same
// values bound as parameters are, and a COPY that fails or whose deadline
// passes leaves nothing behind and the pool usable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>

#include "sql/db.h"
#include "sql/postgres/bulk_text.h"
#include "sql/postgres/connector.h"

namespace norq::sql::postgres {
namespace {

const char* CopyTestDsn() { return std::getenv("NORQ_TEST_PG_DSN"); }

// One column for each kind of value the text forms must carry; n exists to tell a real NULL from
// texts that look like one.
constexpr const char kColumns[] =
    "(t text, i int8, f float8, b bool, y bytea, ts timestamptz, n text)";

class PgCopyTest : public ::testing::Test {
 protected:
  // Without a DSN the tests are skipped, unless the environment demands the services; then the
  // missing DSN is a failure, so such a run cannot pass by skipping.
  void SetUp() override {
    if (CopyTestDsn() == nullptr) {
      const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
      if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_PG_DSN is not set";
      GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set";
    }
    db_ = OpenDB(NewConnector(CopyTestDsn()));
    // One connection, so every statement after a failed COPY runs on the
    // connection that COPY used (or on its replacement).
    db_->SetMaxOpenConns(1);
    prefix_ = "sqlcopy_" + std::to_string(::getpid()) + "_";
    for (const char* t : {"params", "copied", "arrays"}) {
      ASSERT_FALSE(Exec("DROP TABLE IF EXISTS " + prefix_ + t));
      ASSERT_FALSE(Exec("CREATE TABLE " + prefix_ + t + " " + kColumns));
    }
  }
  // Runs after a skipped SetUp too, when db_ was never opened.
  void TearDown() override {
    if (!db_) return;
    for (const char* t : {"params", "copied", "arrays"})
      Exec("DROP TABLE IF EXISTS " + prefix_ + t);
  }
  base::Error Exec(const std::string& q, const std::vector<Value>& args = {}) {
    return db_->ExecContext(base::Background(), q, args);
  }
  // n starts at -1, so a query that fails cannot pass for a count of 0.
  int64_t Count(const std::string& sql) {
    int64_t n = -1;
    EXPECT_FALSE(db_->QueryRowContext(base::Background(), sql).Scan(&n));
    return n;
  }

  std::shared_ptr<DB> db_;
  std::string prefix_;
};

base::Time ZonedAt(int64_t sec, int32_t nsec, int32_t offset) {
  return base::Time::Unix(sec, nsec).In(offset, "");
}

// The same five rows are stored three ways: as bound parameters, as COPY text and as one array for
// each column. The parameter table is the reference the other two are compared with.
TEST_F(PgCopyTest, CopyRowsAndArrayElementsStoreWhatParametersStore) {
  // The texts collide with the formats' own syntax: \N is COPY's NULL marker, \. its end-of-data
  // marker, and braces and commas delimit arrays. The bytes \x41 are four characters that look
  // like bytea's hex form. The numbers sit at the limits of int8 and float8, and the first time
  // has more digits than the microseconds timestamptz keeps.
  const std::vector<std::vector<Value>> rows = {
      {"tab\there\nnewline\r\nback\\slash \"quoted\" 'single'", int64_t{0}, 0.1 + 0.2, true,
       reflect::Bytes(std::string("\x00\x01\xff\\", 4)), ZonedAt(1704238200, 123456789, -5 * 3600),
       Null{}},
      {"\\N", std::numeric_limits<int64_t>::min(), -1e-300, false, reflect::Bytes(""),
       ZonedAt(0, 0, 19800), "NULL"},
      {"\\.", std::numeric_limits<int64_t>::max(), std::numeric_limits<double>::infinity(), true,
       reflect::Bytes("\\x41"), base::Time::Unix(-62135596800, 0), ""},
      {"{a,b} (c) \x01\x1b[0m \xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82",
       uint64_t{1} << 62, std::numeric_limits<double>::quiet_NaN(), false, Null{}, Null{}, "x"},
      {"", Null{}, Null{}, Null{}, Null{}, Null{}, Null{}},
  };
  std::string copy;
  std::vector<std::string> arrays(rows[0].size(), "{");
  int index = 0;
  for (const auto& row : rows) {
    ASSERT_FALSE(
        Exec("INSERT INTO " + prefix_ + "params VALUES ($1, $2, $3, $4, $5, $6, $7)", row));
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) copy.push_back('\t');
      // index counts cells across all rows, 1 to 35. Only this call advances it, so the array
      // element below gets the same number.
      ASSERT_FALSE(AppendCopyField(row[c], ++index, &copy));
      // A buffer of length 1 holds just its opening brace, so the first row adds no comma.
      if (arrays[c].size() > 1) arrays[c].push_back(',');
      ASSERT_FALSE(AppendArrayElement(row[c], index, &arrays[c]));
    }
    copy.push_back('\n');
  }
  Result copied;
  ASSERT_FALSE(db_->CopyFromContext(base::Background(), "COPY " + prefix_ + "copied FROM STDIN",
                                    copy, &copied));
  EXPECT_EQ(copied.RowsAffected(), 5);
  std::vector<Value> arrayArgs;
  for (std::string& a : arrays) arrayArgs.emplace_back(a + "}");
  ASSERT_FALSE(Exec("INSERT INTO " + prefix_ +
                        "arrays SELECT * FROM unnest($1::text[], $2::int8[], $3::float8[], "
                        "$4::bool[], $5::bytea[], $6::timestamptz[], $7::text[])",
                    arrayArgs));
  for (const char* t : {"copied", "arrays"}) {
    SCOPED_TRACE(t);
    const std::string a = prefix_ + "params", b = prefix_ + t;
    EXPECT_EQ(Count("SELECT count(*) FROM " + b), 5);
    // EXCEPT ALL in both directions finds rows missing on either side and respects duplicates. It
    // also treats NULLs as equal, and PostgreSQL holds NaN equal to NaN, so those rows match where
    // a join on = would lose the NULLs.
    EXPECT_EQ(Count("SELECT count(*) FROM ((SELECT * FROM " + a + " EXCEPT ALL SELECT * FROM " + b +
                    ") UNION ALL (SELECT * FROM " + b + " EXCEPT ALL SELECT * FROM " + a + ")) d"),
              0);
    // NULL stays apart from the texts that spell it.
    EXPECT_EQ(Count("SELECT count(*) FROM " + b + " WHERE n IS NULL"), 2);
  }
}

// The length is given explicitly because a plain literal would end at the NUL. The index 2 passed
// to both helpers is the position of the bad text in the statement, which lets all three messages
// be equal.
TEST_F(PgCopyTest, TextsWithNulAreRefusedAsParametersRefuseThem) {
  std::string out;
  base::Error copy = AppendCopyField(std::string("a\0b", 3), 2, &out);
  base::Error element = AppendArrayElement(std::string("a\0b", 3), 2, &out);
  base::Error param = Exec("SELECT $1::text, $2::text", {"a", std::string("a\0b", 3)});
  ASSERT_TRUE(copy && element && param);
  EXPECT_EQ(copy.Message(), param.Message());
  EXPECT_EQ(element.Message(), param.Message());
}

TEST_F(PgCopyTest, FailedCopiesLeaveNothingAndTheConnectionUsable) {
  const std::string table = prefix_ + "copied";
  struct Case {
    std::string name, query, data, error;
  };
  // In "bad value" the first line is valid and only the second fails, so the count of 0 shows that
  // the accepted row was undone as well.
  const Case cases[] = {
      {"missing table", "COPY " + prefix_ + "missing FROM STDIN", "a\n", "does not exist"},
      {"bad value", "COPY " + table + " (t, i) FROM STDIN", "a\t1\nb\tnot-a-number\n",
       "invalid input syntax for type bigint"},
      {"no COPY", "SELECT 1", "", "not a COPY FROM STDIN statement"},
      {"COPY TO", "COPY " + table + " TO STDOUT", "", "not a COPY FROM STDIN statement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Error err = db_->CopyFromContext(base::Background(), c.query, c.data);
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find(c.error), std::string::npos) << err.Message();
    EXPECT_EQ(Count("SELECT count(*) FROM " + table), 0);
  }
  // A good COPY through the same one-connection pool must still work after all four failures.
  EXPECT_FALSE(
      db_->CopyFromContext(base::Background(), "COPY " + table + " (t) FROM STDIN", "a\n"));
  EXPECT_EQ(Count("SELECT count(*) FROM " + table), 1);
}

TEST_F(PgCopyTest, ADeadlineEndsTheCopyAndRollsItBack) {
  const std::string table = prefix_ + "copied";
  // Every row waits on the server, so the input backs up and the deadline
  // passes while it is being sent.
  ASSERT_FALSE(Exec("CREATE FUNCTION " + prefix_ +
                    "slow() RETURNS trigger LANGUAGE plpgsql AS "
                    "$$BEGIN PERFORM pg_sleep(0.01); RETURN NEW; END$$"));
  ASSERT_FALSE(Exec("CREATE TRIGGER slow BEFORE INSERT ON " + table +
                    " FOR EACH ROW EXECUTE FUNCTION " + prefix_ + "slow()"));
  std::string data;
  // At 10 ms a row these would take about 2000 seconds, and the roughly 2 MB of text is far more
  // than the server consumes in 300 ms.
  for (int i = 0; i < 200000; ++i) data += "row " + std::to_string(i) + "\n";
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  base::Error err = db_->CopyFromContext(ctx, "COPY " + table + " (t) FROM STDIN", data);
  cancel();
  EXPECT_TRUE(base::Is(err, base::DeadlineExceeded)) << err.Message();
  // The margin over 300 ms leaves room for cancelling on the server.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // The trigger goes first because PostgreSQL refuses to drop a function that a trigger still
  // uses. TearDown drops only tables, so the function has to be removed here.
  EXPECT_FALSE(Exec("DROP TRIGGER slow ON " + table));
  EXPECT_FALSE(Exec("DROP FUNCTION " + prefix_ + "slow()"));
  EXPECT_EQ(Count("SELECT count(*) FROM " + table), 0);
}

}  // namespace
}  // namespace norq::sql::postgres
