/*
 * Tests the Prometheus exporter end to end, along with the float format and the registry's series
 * cap. The PrometheusTest cases start a PrometheusUlvo on a loopback port chosen by the kernel,
 * pass it records through WriteData, and check the text that Scrape fetches over HTTP or the
 * messages captured in log_. Init has to succeed before Port and WriteData are of use, and an
 * exporter that started is shut down at the end of its test. The last case runs a real Prometheus
 * server against the exporter when one is installed.
 */
#include "analytics/ulvos/exporters/prometheus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/exporters/testing_free_port_test.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "httpclient/client.h"

// POSIX leaves this declaration to the program; posix_spawnp needs it to hand the environment on
// to the server.
extern char** environ;

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

// The latencies are fixed at 7 upstream and 2 gateway, while requestTime becomes the total, so
// expected sums follow from the number of records. The masked form of the key shows its last four
// characters, efgh.
AnalyticsRecord PromRecord(int64_t code, const std::string& api, int64_t requestTime) {
  AnalyticsRecord r;
  r.ResponseCode = code;
  r.APIID = api;
  r.APIName = "name-" + api;
  r.APIKey = "abcdefgh";
  r.Path = "/tracked";
  r.Method = "GET";
  r.OauthID = "client";
  r.RequestTime = requestTime;
  r.Latency.Upstream = 7;
  r.Latency.Gateway = 2;
  return r;
}

Dynamic::List PromNames(std::initializer_list<const char*> names) {
  Dynamic::List out;
  for (const char* n : names) out.push_back(Dynamic::Of(std::string(n)));
  return out;
}

std::string Scrape(int port, const std::string& path = "/metrics") {
  httpclient::Response resp;
  base::Error err = httpclient::Client().Do(
      base::Background(),
      httpclient::Request{"GET", "http://127.0.0.1:" + std::to_string(port) + path, {}, ""}, &resp);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(resp.status, 200);
  return resp.body;
}

bool Has(const std::string& text, const std::string& line) {
  // The added newline pins the end of the line, so an expected value of 3 does not match 36.
  return text.find(line + "\n") != std::string::npos;
}

TEST(PromFloat, GoShortestG) {
  // Both limits are tested from both sides: 0.0001 has exponent -4 and stays fixed, 0.00001 has -5
  // and does not; 123456 has exponent 5 and stays fixed, 1e6 has 6 and does not.
  const std::pair<double, const char*> cases[] = {
      {3, "3"},
      {10.5, "10.5"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {123456, "123456"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {-2.5, "-2.5"},
      {1.0 / 0.0, "+Inf"},
  };
  for (auto [f, want] : cases) EXPECT_EQ(promFloat(f), want) << f;
}

TEST(PromRegistry, CapsSeriesAndCountsTheDropped) {
  auto vec = std::make_shared<PromCounterVec>("norq_test_capped_" + std::to_string(getpid()), "h",
                                              std::vector<std::string>{"k"}, 2);
  ASSERT_FALSE(PromRegistry::Default().Register(vec));
  EXPECT_TRUE(PromRegistry::Default().Register(vec));
  // With a cap of 2, a and b get series, c and d are dropped, and the second a still reaches its
  // series: a ends at 2, b at 1 and the drop count at 2. A drop is not an error, so every Add here
  // succeeds.
  for (const char* k : {"a", "b", "c", "a", "d"}) ASSERT_FALSE(vec->Add({k}, 1));
  // The values are not quoted: they may be keys.
  EXPECT_EQ(vec->Add({"a", "extra"}, 1).Message(),
            "inconsistent cardinality: expected 1 label values but got 2");
  const std::string text = PromRegistry::Default().Gather();
  EXPECT_TRUE(Has(text, vec->Name() + "{k=\"a\"} 2")) << text;
  EXPECT_TRUE(Has(text, vec->Name() + "{k=\"b\"} 1")) << text;
  EXPECT_EQ(text.find(vec->Name() + "{k=\"c\"}"), std::string::npos) << text;
  EXPECT_TRUE(Has(text, "vorl_prometheus_dropped_series_total{metric=\"" + vec->Name() + "\"} 2"))
      << text;
  EXPECT_TRUE(PromRegistry::Default().Unregister(vec.get()));
}

class PrometheusTest : public ::testing::Test {
 protected:
  Dynamic::Object Settings() {
    // Port 0 lets the kernel pick a free port, so tests do not collide; Port() gives the one in
    // use.
    return Dynamic::Object{{"listen_address", Dynamic::Of(std::string("127.0.0.1:0"))}};
  }
  testing::LogCapture log_;
};

TEST_F(PrometheusTest, InitRefusesAMissingAddressAndAPortInUse) {
  PrometheusUlvo none;
  EXPECT_EQ(none.Init(Dynamic::Of(Dynamic::Object{})).Message(), "Prometheus listen_addr not set");
  EXPECT_EQ(none.Port(), 0);

  PrometheusUlvo first;
  ASSERT_FALSE(first.Init(Dynamic::Of(Settings())));
  PrometheusUlvo second;
  base::Error err = second.Init(Dynamic::Of(Dynamic::Object{
      {"listen_address", Dynamic::Of("127.0.0.1:" + std::to_string(first.Port()))}}));
  EXPECT_EQ(err.Message(), "listen tcp 127.0.0.1:" + std::to_string(first.Port()) +
                               ": bind: Address already in use");
  EXPECT_EQ(log_.ExitStatus(), 0);
  ASSERT_FALSE(first.Shutdown());
}

TEST_F(PrometheusTest, BaseMetricsCountPerBatchAndObserveLatencies) {
  PrometheusUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings())));
  EXPECT_EQ(w.Conf()->Path, "/metrics");
  // Three records share api a1 and code 200, but only this one sets TrackPath. It alone keeps
  // /tracked as its path label; the other two are counted under unknown.
  AnalyticsRecord tracked = PromRecord(200, "a1", 12);
  tracked.TrackPath = true;
  ASSERT_FALSE(w.WriteData(
      base::Context(),
      {Dynamic::Of(tracked), Dynamic::Of(PromRecord(200, "a1", 12)),
       Dynamic::Of(PromRecord(200, "a1", 12)), Dynamic::Of(PromRecord(500, "a2", 40))}));
  const std::string text = Scrape(w.Port());
  EXPECT_TRUE(Has(text, "# HELP vorl_http_status HTTP status codes per API")) << text;
  EXPECT_TRUE(Has(text, "# TYPE vorl_http_status counter")) << text;
  EXPECT_TRUE(Has(text, R"(vorl_http_status{api="a1",code="200"} 3)")) << text;
  EXPECT_TRUE(Has(text, R"(vorl_http_status{api="a2",code="500"} 1)")) << text;
  EXPECT_TRUE(Has(text, R"(vorl_http_status_per_key{code="200",key="****efgh"} 3)")) << text;
  EXPECT_TRUE(Has(text, R"(vorl_http_status_per_oauth_client{client_id="client",code="200"} 3)"));
  EXPECT_TRUE(
      Has(text, R"(vorl_http_status_per_path{api="a1",code="200",method="GET",path="/tracked"} 1)"))
      << text;
  EXPECT_TRUE(
      Has(text, R"(vorl_http_status_per_path{api="a1",code="200",method="GET",path="unknown"} 2)"));
  // Each a1 record takes 12 in total: none is within 10, all three are within 15 and so within
  // each higher bound. The sums follow from the three records: 3 x 12 = 36 for total and 3 x 2 = 6
  // for gateway.
  EXPECT_TRUE(Has(text, R"(vorl_latency_bucket{api="a1",type="total",le="10"} 0)")) << text;
  EXPECT_TRUE(Has(text, R"(vorl_latency_bucket{api="a1",type="total",le="15"} 3)")) << text;
  EXPECT_TRUE(Has(text, R"(vorl_latency_bucket{api="a1",type="total",le="+Inf"} 3)")) << text;
  EXPECT_TRUE(Has(text, R"(vorl_latency_sum{api="a1",type="total"} 36)")) << text;
  EXPECT_TRUE(Has(text, R"(vorl_latency_count{api="a1",type="upstream"} 3)")) << text;
  EXPECT_TRUE(Has(text, R"(vorl_latency_sum{api="a1",type="gateway"} 6)")) << text;
  EXPECT_TRUE(Has(text, R"(vorl_latency_bucket{api="a1",type="total",le="60000"} 3)")) << text;

  // A second batch adds once more per label set.
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(PromRecord(200, "a1", 12))}));
  EXPECT_TRUE(Has(Scrape(w.Port()), R"(vorl_http_status{api="a1",code="200"} 4)"));

  // Cancelled before the call, so the outcome does not hang on timing: the one record is not
  // written, and the log counts 0 of 1.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  EXPECT_EQ(w.WriteData(ctx, {Dynamic::Of(PromRecord(200, "a1", 12))}).Message(),
            "prometheus ulvo couldn't write all the analytics records");
  EXPECT_TRUE(log_.Has("Purged 0 of 1 because of timeout.")) << log_.Text();
  ASSERT_FALSE(w.Shutdown());
}

TEST_F(PrometheusTest, CustomMetricsDisabledBaseMetricsAndAggregation) {
  const std::string suffix = std::to_string(getpid());
  PrometheusUlvo w;
  auto conf = Settings();
  conf["path"] = Dynamic::Of(std::string("/m"));
  conf["track_all_paths"] = Dynamic::Of(true);
  conf["aggregate_observations"] = Dynamic::Of(true);
  // custom_c is not the full name of any metric here, since the custom counter ends in the process
  // id, and that counter still shows up in Metrics() below.
  conf["disabled_metrics"] =
      Dynamic::Of(PromNames({"vorl_http_status_per_key", "vorl_http_status_per_path",
                             "vorl_http_status_per_oauth_client", "vorl_latency", "custom_c"}));
  auto metric = [](const std::string& name, const char* type, Dynamic::List labels,
                   Dynamic::List buckets) {
    return Dynamic::Of(Dynamic::Object{{"name", Dynamic::Of(name)},
                                       {"help", Dynamic::Of(std::string("help of " + name))},
                                       {"metric_type", Dynamic::Of(std::string(type))},
                                       {"labels", Dynamic::Of(std::move(labels))},
                                       {"buckets", Dynamic::Of(std::move(buckets))},
                                       {"obfuscate_api_keys", Dynamic::Of(true)}});
  };
  conf["custom_metrics"] = Dynamic::Of(Dynamic::List{
      metric("custom_h" + suffix, "histogram", PromNames({"api_name"}),
             Dynamic::List{Dynamic::Of(10.0), Dynamic::Of(11.0)}),
      metric("custom_c" + suffix, "counter", PromNames({"api_key", "nothing"}), {}),
      metric("custom_bad" + suffix, "gauge", {}, {}),
  });
  base::Error err = w.Init(Dynamic::Of(conf));
  ASSERT_FALSE(err) << err.Message() << log_.Text();
  // An unknown metric type costs only that metric: it is logged, and Init still succeeds with the
  // others.
  EXPECT_TRUE(log_.Has("there was an error initialising custom prometheus metric custom_bad" +
                       suffix + " error:invalid metric type:gauge"))
      << log_.Text();
  std::vector<std::string> names;
  for (const auto& m : w.Metrics()) names.push_back(m->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"vorl_http_status", "custom_h" + suffix,
                                             "custom_c" + suffix}));
  // The settings name one label, api_name, and the histogram puts type in front of it. The
  // exposition sorts labels by name, so there api_name comes first.
  EXPECT_EQ(w.Metrics()[1]->Labels.size(), 2u);
  EXPECT_EQ(w.Metrics()[1]->Labels[0], "type");

  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(PromRecord(200, "a", 10)),
                                             Dynamic::Of(PromRecord(200, "a", 11))}));
  const std::string text = Scrape(w.Port(), "/m");
  // One observation per batch and label set: the mean, 10.5.
  const std::string h = "custom_h" + suffix;
  // 10.5 lies above bound 10 and within bound 11, so the buckets read 0 and 1. Separate
  // observations of 10 and 11 would have given 1 and 2.
  EXPECT_TRUE(Has(text, h + R"(_bucket{api_name="name-a",type="total",le="10"} 0)")) << text;
  EXPECT_TRUE(Has(text, h + R"(_bucket{api_name="name-a",type="total",le="11"} 1)")) << text;
  EXPECT_TRUE(Has(text, h + R"(_sum{api_name="name-a",type="total"} 10.5)")) << text;
  EXPECT_TRUE(Has(text, h + R"(_count{api_name="name-a",type="total"} 1)")) << text;
  // A label outside the table gives one value too few: logged, not fatal.
  EXPECT_EQ(text.find("custom_c" + suffix + "{"), std::string::npos) << text;
  EXPECT_TRUE(log_.Has("error writing prometheus metric:inconsistent cardinality")) << log_.Text();
  ASSERT_FALSE(w.Shutdown());
}

TEST_F(PrometheusTest, CustomMetricsFromOneEnvironmentVariable) {
  const std::string name = "custom_env" + std::to_string(getpid());
  // Set before Init, which takes the whole metric list from it as one JSON array, and removed
  // straight after so that later tests in this process do not pick it up.
  setenv("VORL_ZQV_ULVOS_PROMETHEUS_META_CUSTOMMETRICS",
         (R"([{"name":")" + name +
          R"(","help":"h","metric_type":"counter","labels":["alias","time_stamp"]}])")
             .c_str(),
         1);
  PrometheusUlvo w;
  base::Error err = w.Init(Dynamic::Of(Settings()));
  unsetenv("VORL_ZQV_ULVOS_PROMETHEUS_META_CUSTOMMETRICS");
  ASSERT_FALSE(err) << err.Message() << log_.Text();
  EXPECT_TRUE(log_.Has("added custom prometheus metric:" + name)) << log_.Text();
  AnalyticsRecord r = PromRecord(200, "a", 1);
  r.Alias = "al";
  // 1700000000 is 22:13:20 UTC on 2023-11-14; the zone offset of 3600 seconds makes it 23:13:20
  // +0100, and 500000000 nanoseconds print as .5 with the trailing zeros dropped.
  r.TimeStamp = base::Time::Unix(1700000000, 500000000).In(3600, "CET");
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r)}));
  // Go's Time.String text of the record's time.
  const std::string text = Scrape(w.Port());
  EXPECT_TRUE(Has(text, name + R"({alias="al",time_stamp="2023-11-14 23:13:20.5 +0100 CET"} 1)"))
      << text;
  ASSERT_FALSE(w.Shutdown());
}

// Label values may be raw API keys: an error about a record names its API,
// organisation and path, and nothing of the key reaches the log.
TEST_F(PrometheusTest, ErrorsAboutARecordNameItsIdentifiersNotItsLabelValues) {
  const std::string suffix = std::to_string(getpid());
  PrometheusUlvo w;
  auto conf = Settings();
  conf["disabled_metrics"] = Dynamic::Of(PromNames({"vorl_http_status_per_key"}));
  auto metric = [](const std::string& name, const char* type) {
    return Dynamic::Of(Dynamic::Object{{"name", Dynamic::Of(name)},
                                       {"help", Dynamic::Of(std::string("h"))},
                                       {"metric_type", Dynamic::Of(std::string(type))},
                                       {"labels", Dynamic::Of(PromNames({"api_key", "nothing"}))}});
  };
  conf["custom_metrics"] = Dynamic::Of(Dynamic::List{metric("keyed_h" + suffix, "histogram"),
                                                     metric("keyed_c" + suffix, "counter")});
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  AnalyticsRecord r = PromRecord(200, "api-7", 5);
  r.OrgID = "org-7";
  r.APIKey = "raw-key-0123456789";
  r.TrackPath = true;
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r)}));
  const std::string text = log_.Text();
  // Three values are expected because the histogram adds type to its two configured labels; only
  // type and api_key are supplied.
  EXPECT_TRUE(
      log_.Has("error incrementing prometheus metric value:inconsistent cardinality: "
               "expected 3 label values but got 2"))
      << text;
  EXPECT_TRUE(log_.Has("api_id=api-7")) << text;
  EXPECT_TRUE(log_.Has("org_id=org-7")) << text;
  EXPECT_TRUE(log_.Has(R"(path="/tracked")")) << text;
  EXPECT_TRUE(log_.Has("error writing prometheus metric:inconsistent cardinality")) << text;
  EXPECT_FALSE(log_.Has("raw-key-0123456789")) << text;
  // These are the key's last four characters, which a masked key would still show, so even the
  // masked form must be absent from the log.
  EXPECT_FALSE(log_.Has("6789")) << text;
  ASSERT_FALSE(w.Shutdown());
}

// The listening socket found among the process's descriptors by its port.
int ListeningSocketOf(int port) {
  // On Linux this directory has one entry per open descriptor, named by its number, plain files
  // included; getsockopt fails for those that are not sockets and the loop passes on.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(e.path().filename().string());
    int listening = 0;
    socklen_t n = sizeof listening;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Connections accepted by the listener share its local port, so the port alone is not enough;
    // SO_ACCEPTCONN is true only for a listening socket. sin_port is in network byte order, hence
    // ntohs.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &n) == 0 && listening &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == port) {
      return fd;
    }
  }
  return -1;
}

// A listener that stops after Init leaves nothing to scrape the metrics:
// every later batch fails instead of being counted as exported.
TEST_F(PrometheusTest, AListenerThatStopsFailsLaterBatches) {
  PrometheusUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings())));
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(PromRecord(200, "a", 1))}));
  const int fd = ListeningSocketOf(w.Port());
  ASSERT_GE(fd, 0);
  // On Linux, shutdown on a listening socket makes accept fail with EINVAL, the "Invalid argument"
  // checked below, while the descriptor itself stays open for its owner to close.
  ASSERT_EQ(shutdown(fd, SHUT_RDWR), 0);
  base::Error err;
  // The stop may reach WriteData late, so the first writes can still succeed. Up to 100 tries 20
  // ms apart allow about 2 seconds; if no write fails, err stays empty and the check below fails.
  for (int i = 0; i < 100 && !err; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    err = w.WriteData(base::Context(), {Dynamic::Of(PromRecord(200, "a", 1))});
  }
  EXPECT_EQ(err.Message(), "prometheus: the scrape listener stopped: accept: Invalid argument");
  EXPECT_TRUE(log_.Has("Prometheus listener stopped: accept: Invalid argument")) << log_.Text();
  ASSERT_FALSE(w.Shutdown());
}

std::string RunTool(std::vector<std::string> args, const std::string& input, int* status) {
  const std::string in =
      std::filesystem::temp_directory_path() / ("norq-promtool-" + std::to_string(getpid()));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell opens it.
  std::ofstream(in) << input;
  std::string cmd;
  // The words are joined with spaces and not quoted, so each must be one the shell reads as it
  // stands. Input goes through a file because popen gives a pipe in one direction only.
  for (const auto& a : args) cmd += a + " ";
  cmd += "< " + in + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  *status = pclose(p);
  std::filesystem::remove(in);
  return out;
}

bool Installed(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(PrometheusTest, RealPrometheusScrapesTheExporterAndPromtoolAcceptsTheExposition) {
  if (!Installed("prometheus") || !Installed("promtool")) {
    // With this variable set a missing server fails the test, so an environment meant to have one
    // cannot skip it unnoticed.
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "prometheus is not installed";
    GTEST_SKIP() << "prometheus is not installed";
  }
  PrometheusUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings())));
  // This name holds a quote, a backslash and a newline, the three characters that label values
  // escape, so promtool and the server both have to parse the escaped forms.
  AnalyticsRecord odd = PromRecord(200, "a\"1\\\n", 12);
  ASSERT_FALSE(
      w.WriteData(base::Context(),
                  {Dynamic::Of(PromRecord(200, "a1", 12)), Dynamic::Of(PromRecord(200, "a1", 12)),
                   Dynamic::Of(PromRecord(200, "a1", 12)), Dynamic::Of(odd)}));
  const std::string text = Scrape(w.Port());

  int status = 0;
  std::string out = RunTool({"promtool", "check", "metrics"}, text, &status);
  // The base counters' names are fixed without the "_total" suffix, which
  // promtool's lint points out; anything else is a fault of the exposition.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.find(R"(counter metrics should have "_total" suffix)"), std::string::npos)
        << out;
  }

  const auto dir =
      std::filesystem::temp_directory_path() / ("norq-prometheus-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const int webPort = testing::FreePort();
  std::ofstream(dir / "prometheus.yml")
      << "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: norq\n"
         "    static_configs:\n      - targets: ['127.0.0.1:"
      << w.Port() << "']\n";
  std::vector<std::string> args = {
      "prometheus", "--config.file=" + (dir / "prometheus.yml").string(),
      "--storage.tsdb.path=" + (dir / "data").string(),
      "--web.listen-address=127.0.0.1:" + std::to_string(webPort), "--log.level=error"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string logFile = (dir / "prometheus.log").string();
  // Order matters: descriptor 1 is opened on the log file first, then 2 is made a copy of it, so
  // both streams land in one file.
  posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "prometheus", &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);

  // The query is the percent-encoded form of vorl_http_status{api="a1"}.
  const std::string query = "http://127.0.0.1:" + std::to_string(webPort) +
                            "/api/v1/query?query=vorl_http_status%7Bapi%3D%22a1%22%7D";
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // Until the server listens and has scraped once, requests fail or return no sample; both just
  // lead to another try. The awaited value is 3 for the three a1 records, and a sample in the
  // reply ends with its quoted value and a bracket.
  while (std::chrono::steady_clock::now() < deadline) {
    httpclient::Response resp;
    httpclient::Options o;
    o.max_attempts = 1;
    if (!httpclient::Client(o).Do(base::Background(), httpclient::Request{"GET", query, {}, ""},
                                  &resp) &&
        resp.status == 200 && resp.body.find("\"3\"]") != std::string::npos) {
      answer = resp.body;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // waitpid returns only after the server has exited, so its log is complete and the server no
  // longer writes into dir while it is removed. The log is read before the removal so that a
  // failed check can print it.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::ifstream logIn(logFile);
  std::stringstream serverLog;
  serverLog << logIn.rdbuf();
  std::filesystem::remove_all(dir);
  EXPECT_NE(answer.find(R"("__name__":"vorl_http_status","api":"a1","code":"200")"),
            std::string::npos)
      << answer << serverLog.str();
  ASSERT_FALSE(w.Shutdown());
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
