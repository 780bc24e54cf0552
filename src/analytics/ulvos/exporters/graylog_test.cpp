/*
 * Runs GraylogUlvo against a UDP listener on the loopback address and checks what arrives and what
 * is logged. Each test creates its LogCapture before Init, since Init is where the exporter takes
 * its logger. The received datagrams go through Messages, which joins chunks and calls Inflate, so
 * the tests compare the JSON text and not the wire bytes.
 */
#include "analytics/ulvos/exporters/graylog.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "encoding/json/base64.h"
#include "encoding/json/document.h"
#include "testing_udp_listener.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

// The output buffer is fixed at 1 MiB, so a longer text fails just as bad input does. The marker
// returned then is not JSON and cannot pass for a message.
std::string Inflate(const std::string& z) {
  std::string out(1 << 20, '\0');
  uLongf size = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(z.data()), z.size()) != Z_OK) {
    return "<not zlib>";
  }
  out.resize(size);
  return out;
}

// Reassembles GELF chunks by message id, as a Graylog input does.
std::vector<std::string> Messages(const std::vector<std::string>& datagrams) {
  std::vector<std::string> out;
  std::map<std::string, std::map<int, std::string>> parts;
  for (const std::string& d : datagrams) {
    // The first byte of a zlib stream has 8 in its low four bits, so 0x1e cannot begin an
    // unchunked message.
    if (d.size() > 12 && d[0] == '\x1e' && d[1] == '\x0f') {
      auto& p = parts[d.substr(2, 8)];
      // The inner map is keyed by sequence number, so chunks join in the right order however they
      // arrive.
      p[static_cast<unsigned char>(d[10])] = d.substr(12);
      // The count can be 128, which a signed char would read as -128; hence the cast.
      if (static_cast<int>(p.size()) == static_cast<unsigned char>(d[11])) {
        std::string whole;
        for (auto& [i, data] : p) whole += data;
        out.push_back(Inflate(whole));
      }
    } else {
      out.push_back(Inflate(d));
    }
  }
  return out;
}

AnalyticsRecord GraylogRecord() {
  AnalyticsRecord r;
  r.Method = "POST";
  r.Path = "/p";
  r.ResponseCode = 201;
  r.RawRequest = "R0VUIC8gSFRUUC8xLjE=";  // "GET / HTTP/1.1"
  // The extra 0.9 seconds show that the timestamp is cut to 1700000000 and not rounded up.
  r.TimeStamp = base::Time::Unix(1700000000, 900000000);
  return r;
}

base::Error Init(GraylogUlvo* w, const testing::UDPListener& input, Dynamic::List tags) {
  Dynamic::Object conf;
  conf["host"] = Dynamic::Of(std::string("127.0.0.1"));
  conf["port"] = Dynamic::Of(int64_t(input.Port()));
  // With no tags the key is left out altogether, so the first case below covers settings that lack
  // it.
  if (!tags.empty()) conf["tags"] = Dynamic::Of(tags);
  return w->Init(Dynamic::Of(conf));
}

// The second case lists "path" before "method" and gets them back in key order; "host" is no
// record field and vanishes.
TEST(GraylogUlvo, MessagesHoldTheListedFields) {
  struct Case {
    std::vector<std::string> tags;
    const char* message;
  } cases[] = {
      {{}, "{}"},
      {{"path", "method", "host"}, R"({"method":"POST","path":"/p"})"},
      {{"raw_request", "response_code"}, R"({"raw_request":"GET / HTTP/1.1","response_code":201})"},
  };
  for (const Case& c : cases) {
    testing::LogCapture log;
    testing::UDPListener input;
    GraylogUlvo w;
    Dynamic::List tags;
    for (const std::string& t : c.tags) tags.push_back(Dynamic::Of(t));
    ASSERT_FALSE(Init(&w, input, tags));
    ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(GraylogRecord())}));
    auto got = Messages(input.Receive());
    ASSERT_EQ(got.size(), 1u);
    encoding::json::Document doc;
    ASSERT_FALSE(encoding::json::Document::Parse(got[0], &doc)) << got[0];
    EXPECT_EQ(doc.Find("host")->Text(), "vorl-ulvos");
    EXPECT_EQ(doc.Find("timestamp")->Text(), "1700000000");  // whole seconds
    EXPECT_EQ(doc.Find("message")->Text(), c.message);
    EXPECT_TRUE(log.Has("GraylogPort:" + std::to_string(input.Port()))) << log.Text();
    EXPECT_TRUE(log.Has("Purged 1 records...")) << log.Text();
  }
}

TEST(GraylogUlvo, LargeMessagesTravelInChunks) {
  testing::LogCapture log;
  testing::UDPListener input;
  GraylogUlvo w;
  ASSERT_FALSE(Init(&w, input, {Dynamic::Of(std::string("raw_response"))}));
  AnalyticsRecord r = GraylogRecord();
  // Random-looking bytes do not compress: the message needs many chunks.
  std::string body;
  // A fixed seed gives the same body on each run.
  uint64_t x = 88172645463325252ULL;
  for (int i = 0; i < 12000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // One of 26 letters carries about 4.7 bits, so 12000 of them cannot shrink much below 7050
    // bytes, which is more than five chunks of 1408.
    body.push_back(static_cast<char>('A' + x % 26));
  }
  std::string b64;
  encoding::json::AppendBase64(b64, body);
  r.RawResponse = b64;
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r)}));
  auto datagrams = input.Receive();
  ASSERT_GT(datagrams.size(), 3u);
  for (const std::string& d : datagrams) EXPECT_LE(d.size(), 1420u);
  auto got = Messages(datagrams);
  ASSERT_EQ(got.size(), 1u);
  // Letters need no JSON escape, so the body can be found unchanged despite the two levels of
  // quoting.
  EXPECT_NE(got[0].find(body.substr(0, 100)), std::string::npos);
}

// A record whose raw request is not base64 is skipped; the batch goes on.
TEST(GraylogUlvo, UndecodableRecordIsSkipped) {
  testing::LogCapture log;
  testing::UDPListener input;
  GraylogUlvo w;
  ASSERT_FALSE(Init(&w, input, {Dynamic::Of(std::string("path"))}));
  AnalyticsRecord bad = GraylogRecord();
  bad.RawRequest = "not base64!";
  // A skipped record alone does not make WriteData return an error.
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(bad), Dynamic::Of(GraylogRecord())}));
  EXPECT_EQ(Messages(input.Receive()).size(), 1u);
  EXPECT_EQ(log.ExitStatus(), 0);
  EXPECT_TRUE(log.Has("Skipping a record that cannot be encoded")) << log.Text();
  EXPECT_TRUE(log.Has("Skipped 1 of 2 records that could not be encoded")) << log.Text();
}

TEST(GraylogUlvo, DefaultsAndDecoding) {
  testing::LogCapture log;
  {
    GraylogUlvo w;
    // With empty settings the host becomes the machine's own name, which must resolve for Init to
    // succeed.
    ASSERT_FALSE(w.Init(Dynamic::Of(Dynamic::Object{})));
    EXPECT_EQ(w.Conf()->GraylogPort, 1000);
    EXPECT_FALSE(w.Conf()->GraylogHost.empty());
  }
  GraylogUlvo w;
  Dynamic::Object conf;
  // A port given as text is refused, not converted to a number.
  conf["port"] = Dynamic::Of(std::string("12201"));
  EXPECT_TRUE(w.Init(Dynamic::Of(conf)));
  EXPECT_EQ(log.ExitStatus(), 1);
  EXPECT_TRUE(log.Has("Failed to decode configuration: ")) << log.Text();
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
