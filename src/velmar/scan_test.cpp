/*
 * Runs the row scanner against an in-memory database and checks what lands in the destination.
 * Result builds a result set from literal values; ScanInto opens a handle over fakes, registers a
 * query callback that calls Scan on those rows, and runs the query chain on the given destination.
 * The tests then read three things: the destination itself, the Error and RowsAffected of the
 * returned handle, and the recorded log lines. The destination is shared with the statement
 * through a reflect::Ptr, which is why a test can inspect it after the run.
 */
#include "velmar/scan.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "velmar/callbacks.h"
#include "velmar/errors.h"
#include "velmar/statement.h"
#include "velmar/testing_fakes_test.h"

namespace norq::velmar {

// The tags are empty, so the column names used below (id, label, made, attrs) come from the member
// names. Attrs is a map and therefore travels as a JSON column, which makes it the field for the
// decoding tests.
struct ScanPart {
  reflect::GoInt ID = 0;
  std::string Label;
  base::Time Made;
  reflect::Map<std::string, std::string> Attrs;
};
NORQ_RECORD(ScanPart, "velmartest", (ID, ""), (Label, ""), (Made, ""), (Attrs, ""));

namespace {

// Values pair with columns by position, so a row must list them in column order. The declared type
// is TEXT whatever the values hold; integers, bytes and NULL pass under it too.
sql::Rows Result(std::vector<std::string> columns, std::vector<std::vector<sql::Value>> rows) {
  sql::driver::ResultSet rs;
  for (auto& c : columns) rs.columns.push_back(sql::driver::Column{c, "TEXT"});
  rs.rows = std::move(rows);
  return sql::Rows(std::move(rs));
}

// Keeps the logger beside the handle so that a test can still read the warnings once ScanInto has
// returned.
struct Scanned {
  DBPtr tx;
  std::shared_ptr<testing::RecordingLogger> log;
};

// Runs the scanner as the query chain does: the statement prepared by
// Execute, then Scan over rows.
Scanned ScanInto(clause::Value dest, sql::Rows rows, bool raiseNotFound = false,
                 JSONColumnReader reader = nullptr) {
  auto dialect = std::make_shared<testing::FakeDialect>();
  dialect->Pool = std::make_shared<testing::FakePool>();
  auto config = std::make_shared<Config>();
  auto log = std::make_shared<testing::RecordingLogger>();
  config->Logger = log;
  config->DisableAutomaticPing = true;
  DBPtr db;
  EXPECT_FALSE(Open(dialect, {config}, &db));
  // Held by shared pointer because Scan needs a mutable Rows, while a by-value capture is const
  // inside a plain lambda.
  auto shared = std::make_shared<sql::Rows>(std::move(rows));
  // The false tells Scan that the rows are not yet on their first row, so it has to advance to it
  // itself.
  db->Callback().Query().Register("scan", [shared](DB& tx) { Scan(*shared, tx, false); });
  DBPtr tx = db->Table("parts");
  // The destination and the settings must be in place before Execute, since Scan runs inside that
  // call.
  tx->Statement->Dest = std::move(dest);
  tx->Statement->RaiseErrorOnNotFound = raiseNotFound;
  if (reader) tx->Statement->Settings.Store(std::string(kJSONColumnReaderSetting), reader);
  tx = db->Callback().Query().Execute(tx);
  return {tx, log};
}

TEST(Scan, RecordsListsAndPlainValues) {
  // A list that held elements is emptied before the rows are appended.
  auto list = reflect::Ptr<reflect::Slice<ScanPart>>::Make(
      reflect::Slice<ScanPart>{ScanPart{}, ScanPart{}});
  Scanned s = ScanInto(list, Result({"id", "label", "attrs", "extra"},
                                    {{int64_t(1), std::string("a"), reflect::Bytes(R"({"k":"v"})"),
                                      std::string("dropped")},
                                     {int64_t(2), std::string("b"), sql::Null{}, int64_t(0)}}));
  EXPECT_FALSE(s.tx->Error) << s.tx->Error.Message();
  EXPECT_EQ(s.tx->RowsAffected, 2);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Attrs.find("k")->second, "v");
  EXPECT_EQ((*list)[1].Label, "b");
  EXPECT_TRUE((*list)[1].Attrs.empty());

  auto n = reflect::Ptr<int64_t>::Make();
  // Every row overwrites the same plain value, so 1, 2, 3 leaves 3, and all three rows count as
  // affected.
  s = ScanInto(n, Result({"n"}, {{int64_t(1)}, {int64_t(2)}, {int64_t(3)}}));
  EXPECT_EQ(*n, 3);
  EXPECT_EQ(s.tx->RowsAffected, 3);

  auto texts = reflect::Ptr<reflect::Slice<std::string>>::Make();
  ScanInto(texts, Result({"label"}, {{std::string("x")}, {std::string("y")}}));
  EXPECT_EQ(*texts, (reflect::Slice<std::string>{"x", "y"}));

  auto one = reflect::Ptr<ScanPart>::Make();
  one->Label = "kept";
  // No label column is in the result, so the Label set beforehand must survive: the scan writes
  // just the columns it was given.
  s = ScanInto(one,
               Result({"id", "attrs"}, {{int64_t(5), sql::Null{}}, {int64_t(6), sql::Null{}}}));
  EXPECT_EQ(one->ID, 5);  // further rows are not read
  EXPECT_EQ(one->Label, "kept");
}

// Unlike a list of records, a list of maps is not emptied first: one entry before plus two rows
// gives three, and index 2 is the NULL row.
TEST(Scan, MapsTakeFirstRowListsOfMapsKeepEarlierEntries) {
  auto m = reflect::Ptr<reflect::Dynamic::Object>::Make();
  Scanned s = ScanInto(m, Result({"label", "raw"}, {{std::string("a"), reflect::Bytes("b")},
                                                    {std::string("c"), sql::Null{}}}));
  EXPECT_EQ(s.tx->RowsAffected, 1);
  EXPECT_EQ(*m->find("label")->second.As<std::string>(), "a");
  EXPECT_EQ(*m->find("raw")->second.As<std::string>(), "b");  // bytes become text

  auto maps = reflect::Ptr<reflect::Slice<reflect::Dynamic::Object>>::Make(
      reflect::Slice<reflect::Dynamic::Object>{reflect::Dynamic::Object{}});
  s = ScanInto(maps, Result({"label"}, {{std::string("a")}, {sql::Null{}}}));
  ASSERT_EQ(maps->size(), 3u);
  EXPECT_TRUE((*maps)[2].find("label")->second.IsNil());
}

// The first four texts name the same second: 12:20:30+02:00 is 10:20:30 UTC, a text without a zone
// is read as UTC, and the .25 fraction does not show in whole Unix seconds. A bare date means
// midnight, 37230 seconds earlier.
TEST(Scan, TimesFromTextInTheFormsDatabasesWrite) {
  struct Case {
    const char* text;
    int64_t unix;
  };
  for (Case c : {Case{"2024-03-01T10:20:30Z", 1709288430}, Case{"2024-03-01 10:20:30", 1709288430},
                 Case{"2024-03-01 10:20:30.25+00", 1709288430},
                 Case{"2024-03-01 12:20:30+02:00", 1709288430}, Case{"2024-03-01", 1709251200}}) {
    SCOPED_TRACE(c.text);
    auto p = reflect::Ptr<ScanPart>::Make();
    Scanned s = ScanInto(p, Result({"made"}, {{std::string(c.text)}}));
    EXPECT_FALSE(s.tx->Error) << s.tx->Error.Message();
    EXPECT_EQ(p->Made.Unix(), c.unix);
  }
  auto p = reflect::Ptr<ScanPart>::Make();
  Scanned s = ScanInto(p, Result({"made"}, {{std::string("not a time")}}));
  ASSERT_TRUE(s.tx->Error);
  EXPECT_NE(s.tx->Error.Message().find("failed to parse not a time for field Made"),
            std::string::npos);
}

TEST(Scan, CorruptJSONIsWarnedAndReported) {
  auto list = reflect::Ptr<reflect::Slice<ScanPart>>::Make();
  Scanned s = ScanInto(list, Result({"id", "attrs"}, {{int64_t(9), reflect::Bytes("{oops")}}));
  ASSERT_TRUE(s.tx->Error);
  // rfind with position 0 tests for a prefix. The table is the record's own, scan_parts, not the
  // "parts" passed to Table, and 9 is the row's id.
  EXPECT_EQ(s.tx->Error.Message().rfind("table scan_parts, column attrs, row 9: ", 0), 0u)
      << s.tx->Error.Message();
  ASSERT_EQ(list->size(), 1u);  // the row still arrives
  bool warned = false;
  for (const auto& l : s.log->Lines()) warned |= l.find("column attrs, row 9") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST(Scan, AJSONColumnReaderTakesTheTextsItAccepts) {
  // Enough text for the columns to be decoded on several processors.
  const std::string filler(70 * 1024, 'x');
  // The reader may run on several threads at once, so the map it fills needs a lock.
  std::mutex mu;
  std::map<reflect::GoInt, std::string> taken;
  JSONColumnReader reader = [&](void* record, std::string_view column, std::string_view text) {
    if (column != "attrs" || !text.starts_with("{\"take")) return false;
    std::lock_guard lock(mu);
    // Reading ID here relies on the row's other columns being stored before its JSON columns are
    // offered. Nine characters are enough to tell the texts apart.
    taken[static_cast<ScanPart*>(record)->ID] = std::string(text.substr(0, 9));
    return true;
  };
  // The elements are pointers, since the reader is consulted for lists of records held by
  // reference.
  auto list = reflect::Ptr<reflect::Slice<reflect::Ptr<ScanPart>>>::Make();
  Scanned s = ScanInto(
      list,
      Result({"id", "attrs"}, {{int64_t(1), reflect::Bytes("{\"take\":\"" + filler + "\"}")},
                               {int64_t(2), reflect::Bytes(R"({"k":"v"})")},
                               {int64_t(3), reflect::Bytes("{\"take-but-corrupt")},
                               {int64_t(4), reflect::Bytes("{oops")}}),
      false, reader);
  ASSERT_EQ(list->size(), 4u);
  // Rows 1 and 3 begin with the accepted prefix. Row 3 is broken JSON, yet taking it means that no
  // setter decodes it, so it must not show up in the error.
  EXPECT_EQ(taken, (std::map<reflect::GoInt, std::string>{{1, "{\"take\":\""}, {3, "{\"take-bu"}}));
  EXPECT_TRUE((*list)[0]->Attrs.empty());
  EXPECT_EQ((*list)[1]->Attrs, (reflect::Map<std::string, std::string>{{"k", "v"}}));
  EXPECT_TRUE((*list)[2]->Attrs.empty());
  // Only the declined corrupt column fails the scan.
  ASSERT_TRUE(s.tx->Error);
  EXPECT_EQ(s.tx->Error.Message().rfind("table scan_parts, column attrs, row 4: ", 0), 0u)
      << s.tx->Error.Message();
  EXPECT_EQ(s.tx->Error.Message().find("row 3"), std::string::npos) << s.tx->Error.Message();
}

// An empty result is an error only when RaiseErrorOnNotFound is set; otherwise the list just stays
// empty.
TEST(Scan, NotFoundOnlyWhenAsked) {
  auto p = reflect::Ptr<ScanPart>::Make();
  EXPECT_TRUE(base::Is(ScanInto(p, Result({"id"}, {}), true).tx->Error, ErrRecordNotFound));
  auto list = reflect::Ptr<reflect::Slice<ScanPart>>::Make();
  Scanned s = ScanInto(list, Result({"id"}, {}));
  EXPECT_FALSE(s.tx->Error);
  EXPECT_TRUE(list->empty());
}

}  // namespace
}  // namespace norq::velmar
