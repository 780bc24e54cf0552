/*
 * Checks the exporter on three levels: the payload rewrite alone, the JSON line against golden
 * files, and whole WriteData calls with standard output captured. RunStdOut makes the whole calls
 * and returns both output and error, while a LogCapture set up beforehand holds the log entries.
 * The current time in captured lines is replaced before they are compared with a golden.
 */
#include "analytics/ulvos/exporters/stdout.h"

#include <gtest/gtest.h>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/exporters/testing_line_record_test.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

TEST(StdOutUlvo, TransformHTTPPayload) {
  struct Case {
    const char* name;
    std::string raw;
    std::string want;
  };
  // A body that is not JSON follows two spaces, one for each line feed of the blank line, while a
  // compacted JSON body is joined with a single space.
  const Case cases[] = {
      {"JSON body compacted", "POST /x HTTP/1.1\r\nHost: a\r\n\r\n[ 1, 2\n]",
       "POST /x HTTP/1.1 Host: a [1,2]"},
      {"body not JSON", "HTTP/1.1 500 Oops\r\nX: y\r\n\r\nnot json",
       "HTTP/1.1 500 Oops X: y  not json"},
      {"empty body", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "GET / HTTP/1.1 Host: a  "},
      {"base64 unchanged", "R0VUIC8gSFRUUC8xLjE=", "R0VUIC8gSFRUUC8xLjE="},
      {"empty", "", ""},
      {"tabs dropped, multi-byte kept", "a\tb\n\xc3\xa9", "ab \xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transformHTTPPayload(c.raw), c.want) << c.name;
  }
}

TEST(StdOutUlvo, JSONLineMatchesGoGolden) {
  AnalyticsRecord r = testing::LineGoldenRecord();
  // stdOutJSONLine does not rewrite payloads, so the test first does what WriteData would do.
  r.RawRequest = transformHTTPPayload(r.RawRequest);
  r.RawResponse = transformHTTPPayload(r.RawResponse);
  const base::Time at = base::Time::Unix(1714558830, 0).UTC();
  EXPECT_EQ(stdOutJSONLine(r, kStdOutDefaultLogFieldName, at),
            testing::ReadLineGolden("stdout_line.json"));
  // A field named "time" clashes with the line's own key and must move to "fields.time".
  EXPECT_EQ(stdOutJSONLine(r, "time", at), testing::ReadLineGolden("stdout_line_time.json"));
}

struct StdOutRun {
  std::string out;
  base::Error err;
};

StdOutRun RunStdOut(Dynamic::Object conf, const base::Context& ctx, const Batch& batch) {
  StdOutUlvo w;
  StdOutRun run;
  if (base::Error err = w.Init(Dynamic::Of(conf))) {
    run.err = err;
    return run;
  }
  ::testing::internal::CaptureStdout();
  // Capture starts after Init, so out holds only what is written during WriteData.
  run.err = w.WriteData(ctx, batch);
  run.out = ::testing::internal::GetCapturedStdout();
  return run;
}

// The time member of a captured line, replaced by the golden's.
std::string StdOutFixTime(std::string line) {
  const std::string key = "\"time\":\"";
  const size_t at = line.find(key);
  // 20 is the length of a UTC time in whole seconds, such as "2024-05-01T10:20:30Z".
  if (at != std::string::npos) line.replace(at + key.size(), 20, "2024-05-01T10:20:30Z");
  return line;
}

TEST(StdOutUlvo, JSONModeWritesOneLinePerRecord) {
  testing::LogCapture log;
  Dynamic::Object conf;
  conf["format"] = Dynamic::Of(std::string("json"));
  const Dynamic rec = Dynamic::Of(testing::LineGoldenRecord());
  // The integer between the two records is skipped without a line, yet the closing log entry
  // counts 3.
  StdOutRun run = RunStdOut(conf, base::Context(), {rec, Dynamic::Of(int64_t(7)), rec});
  ASSERT_FALSE(run.err);
  const std::string line = testing::ReadLineGolden("stdout_line.json");
  // Everything after the first line feed must equal one golden line, so a third line would fail
  // the test.
  const size_t split = run.out.find('\n') + 1;
  EXPECT_EQ(StdOutFixTime(run.out.substr(0, split)), line);
  EXPECT_EQ(StdOutFixTime(run.out.substr(split)), line);
  EXPECT_TRUE(log.Has("Purged 3 records...")) << log.Text();
}

TEST(StdOutUlvo, LegacyPayloadKeepsRawTexts) {
  testing::LogCapture log;
  Dynamic::Object conf;
  conf["format"] = Dynamic::Of(std::string("json"));
  conf["use_legacy_payload_format"] = Dynamic::Of(true);
  StdOutRun run = RunStdOut(conf, base::Context(), {Dynamic::Of(testing::LineGoldenRecord())});
  ASSERT_FALSE(run.err);
  // The spaces and the line feed inside the array show that the body was not compacted.
  EXPECT_NE(run.out.find(R"("raw_request":"POST /x HTTP/1.1\r\nHost: a\r\n\r\n[ 1, 2\n]")"),
            std::string::npos)
      << run.out;
}

TEST(StdOutUlvo, TextModeLogsTheRecordAsAField) {
  // Only the exact text "json" selects JSON mode, so "JSON" goes to the logger as well.
  for (const char* format : {"", "JSON", "text"}) {
    SCOPED_TRACE(format);
    testing::LogCapture log;
    Dynamic::Object conf;
    conf["format"] = Dynamic::Of(std::string(format));
    conf["log_field_name"] = Dynamic::Of(std::string("rec"));
    StdOutRun run = RunStdOut(conf, base::Context(), {Dynamic::Of(testing::LineGoldenRecord())});
    ASSERT_FALSE(run.err);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(log.Has("rec=\"{")) << log.Text();
    EXPECT_TRUE(log.Has("My API")) << log.Text();
    EXPECT_TRUE(log.Has("Purged 1 records...")) << log.Text();
  }
}

// An ended context leaves the rest unwritten, and says so.
TEST(StdOutUlvo, DoneContextReportsUnwrittenRecords) {
  testing::LogCapture log;
  Dynamic::Object conf;
  conf["format"] = Dynamic::Of(std::string("json"));
  auto [cancelled, cancel] = base::WithCancel(base::Background());
  // Cancelled before the call, so the loop stops ahead of the first record and the count is 1 of
  // 1.
  cancel();
  StdOutRun run = RunStdOut(conf, cancelled, {Dynamic::Of(testing::LineGoldenRecord())});
  ASSERT_TRUE(run.err);
  EXPECT_NE(run.err.Message().find("1 of 1 records not written"), std::string::npos)
      << run.err.Message();
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(log.Has("Purged")) << log.Text();
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
