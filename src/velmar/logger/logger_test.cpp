/*
 * These tests pin down what the logger writes and when. They send statements with chosen start
 * times, levels and errors through a logger whose writer keeps its lines in memory, then check the
 * discard logger and the recorder, and finally compare ExplainSQL's output with exact text for
 * both placeholder styles.
 */
#include "velmar/logger/logger.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "velmar/logger/explain.h"

namespace norq::velmar::logger {
namespace {

struct Capture : Writer {
  std::vector<std::string> lines;
  void Print(std::string_view text) override { lines.emplace_back(text); }
};

TEST(Logger, TraceLevelsAndSlowLines) {
  auto cap = std::make_shared<Capture>();
  Config c;
  c.SlowThreshold = 200 * base::kMillisecond;
  c.LogLevel = Warn;
  auto l = New(cap, c);
  int calls = 0;
  TraceFunc fc = [&] {
    calls++;
    return std::pair<std::string, int64_t>("SELECT 1", -1);
  };
  base::Time now = base::Time::Now();
  // At Warn with a 200ms threshold, a statement begun 150ms ago prints nothing, and fc must not
  // run either, so quiet statements cost no SQL rendering. The next call, begun 250ms ago, crosses
  // the threshold and prints; its row count of -1 shows as "-".
  l->Trace({}, now.Add(-150 * base::kMillisecond), fc, base::Error());
  EXPECT_TRUE(cap->lines.empty());
  EXPECT_EQ(calls, 0);
  l->Trace({}, now.Add(-250 * base::kMillisecond), fc, base::Error());
  ASSERT_EQ(cap->lines.size(), 1u);
  EXPECT_NE(cap->lines[0].find(" SLOW SQL >= 200ms\n["), std::string::npos) << cap->lines[0];
  EXPECT_NE(cap->lines[0].find("[rows:-] SELECT 1"), std::string::npos);

  // The stricter logger shares the same capture, so a count still at 1 shows that Error level
  // suppresses slow lines.
  l->LogMode(Error)->Trace({}, now.Add(-250 * base::kMillisecond), fc, base::Error());
  EXPECT_EQ(cap->lines.size(), 1u);

  Config info = c;
  info.LogLevel = Info;
  info.IgnoreRecordNotFoundError = true;
  // With the ignore flag set, a record-not-found result is still traced at Info, but as an
  // ordinary statement without the error tag.
  New(cap, info)->Trace({}, base::Time::Now(), fc, ErrRecordNotFound);
  ASSERT_EQ(cap->lines.size(), 2u);
  EXPECT_EQ(cap->lines[1].find("[error]"), std::string::npos);
  EXPECT_NE(cap->lines[1].find("[rows:-] SELECT 1"), std::string::npos);

  // The percent sign must come out literally, so the message cannot be treated as a format string.
  New(cap, info)->Error({}, "boom 100%");
  EXPECT_NE(cap->lines[2].find("\n[error] boom 100%"), std::string::npos);
}

TEST(Logger, DiscardAndRecorder) {
  auto d = Discard()->LogMode(Info);
  d->Info({}, "x");
  auto r = Recorder()->New();
  r->Trace(
      {}, base::Time::Now(), [] { return std::pair<std::string, int64_t>("S", 3); }, base::Error());
  EXPECT_EQ(r->SQL, "S");
  EXPECT_EQ(r->RowsAffected, 3);
  // New must hand out a separate recorder; the shared one stays empty although r has captured a
  // statement.
  EXPECT_TRUE(Recorder()->SQL.empty());
}

TEST(ExplainSQL, RendersValues) {
  int five = 5;
  (void)five;
  struct Case {
    const char* name;
    std::string sql;
    std::vector<reflect::Dynamic> vals;
    std::string want;
  } cases[] = {
      {"spare ?", "a = ? AND b = ?", {reflect::Dynamic::Of(reflect::GoInt(1))}, "a = 1 AND b = ?"},
      {"escaped text", "?", {reflect::Dynamic::Of(std::string("O'Brien"))}, R"('O\'Brien')"},
      {"nil pointer", "?", {reflect::Dynamic::Of(reflect::Ptr<reflect::GoInt>())}, "NULL"},
      {"pointer", "?", {reflect::Dynamic::Of(reflect::Ptr<reflect::GoInt>::Make(5))}, "5"},
      {"binary",
       "?",
       {reflect::Dynamic::Of(reflect::Bytes(std::string("a\x01", 2)))},
       "'<binary>'"},
      {"bool float",
       "? ?",
       {reflect::Dynamic::Of(true), reflect::Dynamic::Of(1.5)},
       "true 1.500000"},
      {"nil", "?", {reflect::Dynamic()}, "NULL"},
  };
  // A null pattern selects "?" placeholders. A placeholder without a value stays as written, as
  // the first case shows.
  for (const auto& c : cases) EXPECT_EQ(ExplainSQL(c.sql, nullptr, "'", c.vals), c.want) << c.name;

  re2::RE2 pg(R"(\$(\d+))");
  std::vector<reflect::Dynamic> ten;
  // The values run from 100 to 1000, so $1 stands for 100 and $10 for the tenth value, 1000.
  for (int i = 1; i <= 10; i++) ten.push_back(reflect::Dynamic::Of(reflect::GoInt(i * 100)));
  EXPECT_EQ(ExplainSQL("a = $1 AND b = $10", &pg, "'", ten), "a = 100 AND b = 1000");
  EXPECT_EQ(ExplainSQL("$1 $1", &pg, "'", {ten[0]}), "100 $1$");
}

}  // namespace
}  // namespace norq::velmar::logger
