/*
 * Runs the Logz.io ulvo against a local HTTP listener and temporary queue directories. The tests
 * go through Init with a settings map, then look at the requests received, the captured log, the
 * resulting configuration or the error text. The fixture gives each test an empty directory and a
 * drain interval of one hour, so that shipping happens when a test calls Drain itself.
 */
#include "analytics/ulvos/logzio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_http_listener.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos {
namespace {

namespace fs = std::filesystem;
using reflect::Dynamic;

class LogzioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's directory;
    // leftovers under a reused id are removed first.
    dir_ = fs::temp_directory_path() / ("norq-logzio-" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  Dynamic::Object Settings(const std::string& url) {
    Dynamic::Object conf;
    conf["token"] = Dynamic::Of(std::string("secret-logzio-token"));
    conf["url"] = Dynamic::Of(url);
    // Neither dir_ nor its queue subdirectory exists yet, so Init has to create both levels.
    conf["queue_dir"] = Dynamic::Of((dir_ / "queue").string());
    conf["drain_duration"] = Dynamic::Of(std::string("1h"));
    return conf;
  }
  testing::LogCapture log_;
  fs::path dir_;
};

TEST_F(LogzioTest, EventsAreQueuedThenShippedWithTheToken) {
  testing::HTTPListener listener;
  LogzioUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings(listener.URL()))));
  EXPECT_EQ(fs::status(dir_ / "queue").permissions() & fs::perms::all, fs::perms::owner_all);
  AnalyticsRecord r;
  r.Method = "GET";
  r.Path = "/p";
  r.ResponseCode = 200;
  r.RequestTime = 7;
  r.RawRequest = "UkFX";
  // 1700000000 is 22:13:20 UTC; the 3600 second offset makes it 23:13:20+01:00 and the 500000000
  // ns become .5 in the expected event.
  r.TimeStamp = base::Time::Unix(1700000000, 500000000).In(3600, "CET");
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r), Dynamic::Of(r)}));
  // Nothing leaves before the drain; a refused batch stays queued.
  EXPECT_TRUE(listener.Requests().empty());
  listener.SetStatus(500);
  // A true base::Error means failure: the 500 answer must be reported, and the batch must survive
  // for the next drain.
  EXPECT_TRUE(w.Sender()->Drain());
  listener.SetStatus(200);
  ASSERT_FALSE(w.Sender()->Drain());
  auto reqs = listener.Requests();
  // One request for the refused drain and one for the accepted, with room for more; the first and
  // last bodies must be equal, which shows the batch was resent unchanged.
  ASSERT_GE(reqs.size(), 2u);
  const size_t sent = reqs.size();
  EXPECT_EQ(reqs.back().method, "POST");
  EXPECT_EQ(reqs.back().target, "/?token=secret-logzio-token");
  const std::string event =
      R"({"@timestamp":"2023-11-14T23:13:20.5+01:00","http_method":"GET","request_uri":"/p",)"
      R"("response_code":200,"api_key":"","api_version":"","api_name":"","api_id":"","org_id":"",)"
      R"("oauth_id":"","raw_request":"UkFX","request_time_ms":7,"raw_response":"","ip_address":""})";
  EXPECT_EQ(reqs.front().body, event + "\n" + event + "\n");
  EXPECT_EQ(reqs.back().body, event + "\n" + event + "\n");
  ASSERT_FALSE(w.Sender()->Drain());
  // The accepted batch was deleted, so this drain finds no file to rename and returns success
  // without a request.
  EXPECT_EQ(listener.Requests().size(), sent);  // nothing left
  EXPECT_FALSE(log_.Has("secret-logzio-token")) << log_.Text();
  // The log may show the last four characters of the token, but not the whole of it.
  EXPECT_TRUE(log_.Has("Token:****oken")) << log_.Text();
  EXPECT_TRUE(log_.Has("Purged 2 records...")) << log_.Text();
}

TEST_F(LogzioTest, SettingsChecks) {
  struct Case {
    const char* key;
    Dynamic value;
    const char* message;  // "" when accepted
  } cases[] = {
      {"token", Dynamic::Of(std::string()), "token is required"},
      {"disk_threshold", Dynamic::Of(int64_t(101)), "threshold has to be between 0 and 100"},
      {"disk_threshold", Dynamic::Of(int64_t(100)), ""},
      {"drain_duration", Dynamic::Of(std::string("soon")),
       "failed to parse drain_duration: time: invalid duration \"soon\""},
  };
  // Each case changes one key of otherwise valid settings, so the message can come from that key
  // alone. The pair 101 and 100 pins the upper bound as inclusive.
  for (const Case& c : cases) {
    auto conf = Settings("http://127.0.0.1:1");
    conf[c.key] = c.value;
    LogzioUlvo w;
    base::Error err = w.Init(Dynamic::Of(conf));
    EXPECT_EQ(err ? err.Message() : "", c.message) << c.key;
  }
  // With nothing but a token given, the remaining settings must take their defaults.
  LogzioUlvo w;
  EXPECT_EQ(w.Init(Dynamic::Of(Dynamic::Object{{"token", Dynamic::Of(std::string("t"))}}))
                .Message()
                .find("failed to create new logzio sender"),
            std::string::npos);
  EXPECT_TRUE(w.Conf()->CheckDiskSpace);
  EXPECT_EQ(w.Conf()->DiskThreshold, 98);
  EXPECT_EQ(w.Conf()->DrainDuration, "3s");
  EXPECT_EQ(w.Conf()->URL, kLogzioDefaultURL);
  // rfind with position 0 tests for a prefix: it yields 0 on a match at the start and npos
  // otherwise.
  EXPECT_EQ(w.Conf()->QueueDir.rfind(fs::temp_directory_path().string() + "/logzio-buffer/", 0),
            0u);
  // The default directory lies outside dir_, so TearDown would leave it behind.
  fs::remove_all(w.Conf()->QueueDir);
}

// The queue lies under a shared directory: one that others may enter, or
// a link, is refused.
TEST_F(LogzioTest, RefusesAQueueDirectoryThatIsNotOurs) {
  fs::create_directories(dir_);
  fs::create_directory(dir_ / "open");
  // An explicit chmod is needed because the umask trims the mode given at creation.
  chmod((dir_ / "open").c_str(), 0777);
  fs::create_directory(dir_ / "target");
  // The target itself would pass the mode check, so being a link is the one reason left to refuse
  // it.
  chmod((dir_ / "target").c_str(), 0700);
  fs::create_directory_symlink(dir_ / "target", dir_ / "link");
  for (const char* name : {"open", "link"}) {
    auto conf = Settings("http://127.0.0.1:1");
    conf["queue_dir"] = Dynamic::Of((dir_ / name).string());
    LogzioUlvo w;
    base::Error err = w.Init(Dynamic::Of(conf));
    EXPECT_NE(err.Message().find("failed to create new logzio sender: queue directory"),
              std::string::npos)
        << name << ": " << err.Message();
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos
