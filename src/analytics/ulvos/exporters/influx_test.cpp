// The InfluxDB 1.x exporter against a throw-away influxd (Debian's
// influxdb package) started by the fixture on free loopback ports with its
// data in a temporary directory; skipped when influxd is not installed.
#include "analytics/ulvos/exporters/influx.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/exporters/testing_free_port_test.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "httpclient/client.h"
#include "neturl/escape.h"

namespace norq::analytics::ulvos::exporters {
namespace {

namespace fs = std::filesystem;
using reflect::Dynamic;

// Owns one influxd process and its directory. The constructor returns with ready_ still false when
// the program is absent or never answers, so callers check Ready() before they query.
class InfluxDB {
 public:
  // dataSettings: more lines of the server's [data] section.
  explicit InfluxDB(const std::string& dataSettings = "") {
    const char* bin = "/usr/bin/influxd";
    if (!fs::exists(bin)) return;
    dir_ = fs::temp_directory_path() / ("norq-influxd-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    port_ = testing::FreePort();
    // The stream is a temporary that is closed at the end of this statement, so the whole
    // configuration is on disk before the fork. dataSettings lands inside [data], directly before
    // the [http] heading, and therefore has to end with a line break.
    std::ofstream(dir_ / "influxdb.conf")
        << "reporting-disabled = true\nbind-address = \"127.0.0.1:" << testing::FreePort() << "\"\n"
        << "[meta]\n  dir = \"" << (dir_ / "meta").string() << "\"\n"
        << "[data]\n  dir = \"" << (dir_ / "data").string() << "\"\n  wal-dir = \""
        << (dir_ / "wal").string() << "\"\n  query-log-enabled = false\n"
        << dataSettings << "[http]\n  bind-address = \"127.0.0.1:" << port_
        << "\"\n  log-enabled = false\n"
        << "[monitor]\n  store-enabled = false\n";
    pid_ = fork();
    if (pid_ == 0) {
      freopen((dir_ / "influxd.log").c_str(), "w", stderr);
      // Opened for appending, so that it does not cut off what stderr has already put in the same
      // log.
      freopen((dir_ / "influxd.log").c_str(), "a", stdout);
      execl(bin, bin, "run", "-config", (dir_ / "influxdb.conf").c_str(),
            static_cast<char*>(nullptr));
      // Reached only if execl fails. Leaving at once keeps the child from running on as a second
      // copy of the test program; the parent just sees no answer to its pings.
      _exit(127);
    }
    // Up to 100 tries with 100 ms between them, so a server that refuses connections at once is
    // given about ten seconds. influxd answers /ping with 204 and no body.
    for (int i = 0; i < 100; ++i) {
      httpclient::Response resp;
      if (!Call("GET", "/ping", &resp) && resp.status == 204) {
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~InfluxDB() {
    // pid_ is -1 if nothing was started, and kill with -1 would signal every process the user may
    // reach.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waiting for the exit means the server no longer writes into the directory when it is
      // removed.
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  bool Ready() const { return ready_; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  base::Error Call(const std::string& method, const std::string& target,
                   httpclient::Response* resp) const {
    httpclient::Options o;
    // One attempt per call, since the constructor's loop does the repeating.
    o.max_attempts = 1;
    o.timeout = base::kSecond * 5;
    return httpclient::Client(o).Do(base::Background(), {method, URL() + target, {}, ""}, resp);
  }
  // Gives an empty string if the call itself fails. The HTTP status is not looked at, so an error
  // answer from the server comes back as its body.
  std::string Query(const std::string& q) const {
    httpclient::Response resp;
    if (Call("POST", "/query?db=norq_test&q=" + neturl::PercentEncode(q), &resp)) return "";
    return resp.body;
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
};

// Googletest makes a new fixture for each test, so each starts with its own server and log
// capture.
class InfluxUlvoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db_.Ready()) {
      // With this variable set, even to an empty value, a server that is not ready fails the test
      // instead of skipping it.
      if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "influxd did not start";
      GTEST_SKIP() << "influxd is not installed";
    }
    db_.Query("CREATE DATABASE norq_test");
  }
  testing::LogCapture log_;
  InfluxDB db_;
};

TEST_F(InfluxUlvoTest, PointsReachTheDatabase) {
  InfluxUlvo w;
  Dynamic::Object conf;
  conf["address"] = Dynamic::Of(db_.URL());
  conf["database_name"] = Dynamic::Of(std::string("norq_test"));
  // The record's table has no "host", so this tag exercises the "null" text for unknown names.
  conf["tags"] = Dynamic::Of(
      Dynamic::List{Dynamic::Of(std::string("api_id")), Dynamic::Of(std::string("host"))});
  conf["fields"] = Dynamic::Of(
      Dynamic::List{Dynamic::Of(std::string("request_time")), Dynamic::Of(std::string("path"))});
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  AnalyticsRecord r;
  r.APIID = "api 1";
  r.Path = "/p,q";
  r.RequestTime = 17;
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r), Dynamic::Of(r)}));
  const std::string got = db_.Query("SELECT api_id, host, request_time, path FROM analytics");
  EXPECT_NE(got.find(R"("columns":["time","api_id","host","request_time","path"])"),
            std::string::npos)
      << got;
  // The match begins after the time column, which differs from run to run. It needs only one such
  // row, so it holds whether the server keeps two points or merges them for having the same tags
  // and time. The bare 17 shows an integer field, and the comma in the path comes back unescaped.
  EXPECT_NE(got.find(R"("api 1","null",17,"/p,q"])"), std::string::npos) << got;
  EXPECT_TRUE(log_.Has("Purged 2 records...")) << log_.Text();
}

TEST_F(InfluxUlvoTest, RefusedBatchesAndBadAddresses) {
  InfluxUlvo w;
  Dynamic::Object conf;
  conf["address"] = Dynamic::Of(db_.URL());
  conf["database_name"] = Dynamic::Of(std::string("no_such_db"));
  conf["fields"] = Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("request_time"))});
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  base::Error err = w.WriteData(base::Context(), {Dynamic::Of(AnalyticsRecord())});
  EXPECT_NE(err.Message().find("influx: the server refused the batch: status 404"),
            std::string::npos)
      << err.Message();
  // The purge line is logged for a refused batch too.
  EXPECT_TRUE(log_.Has("Purged 1 records...")) << log_.Text();

  // These settings are shared by the whole program. They are shortened so that the failing Init
  // ends quickly, and put back by hand below; the checks in between are EXPECT, which carry on
  // after a failure, so the restoring lines are still reached.
  influxConnectAttempts = 2;
  influxConnectWait = base::kMillisecond;
  InfluxUlvo bad;
  conf["address"] = Dynamic::Of(std::string("localhost:8086"));
  err = bad.Init(Dynamic::Of(conf));
  EXPECT_EQ(err.Message().rfind("influx: no client after 2 attempts: ", 0), 0u) << err.Message();
  EXPECT_TRUE(log_.Has("Influx connection failed:")) << log_.Text();
  influxConnectAttempts = 3;
  influxConnectWait = base::kSecond * 5;
}

// A server that refuses a batch because of a tag value quotes the value in
// its answer; with the API key as a tag, that is the key. The error and the
// log carry the status only.
TEST_F(InfluxUlvoTest, ARefusalKeepsOnlyTheStatus) {
  constexpr char kSecret[] = "s3cr3t-key";
  // With one value allowed per tag, "first-key" uses up the limit for api_key and the next key
  // makes the server refuse the write with 400.
  InfluxDB limited("  max-values-per-tag = 1\n");
  ASSERT_TRUE(limited.Ready());
  limited.Query("CREATE DATABASE norq_test");
  InfluxUlvo w;
  Dynamic::Object conf;
  conf["address"] = Dynamic::Of(limited.URL());
  conf["database_name"] = Dynamic::Of(std::string("norq_test"));
  conf["tags"] = Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("api_key"))});
  conf["fields"] = Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("request_time"))});
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  AnalyticsRecord r;
  r.APIKey = "first-key";
  r.RequestTime = 1;
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r)}));
  r.APIKey = kSecret;
  base::Error err = w.WriteData(base::Context(), {Dynamic::Of(r)});
  EXPECT_EQ(err.Message(), "influx: the server refused the batch: status 400");
  EXPECT_TRUE(
      log_.Has("Failed to write the batch: influx: the server refused the batch: status 400"))
      << log_.Text();
  EXPECT_FALSE(log_.Has(kSecret)) << log_.Text();
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
