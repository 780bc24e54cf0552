/*
 * Drives LogzioUlvo from the outside: Init with a settings object, WriteData with a batch, then
 * Drain() on its sender, with a local HTTP server standing in for the service. The tests check the
 * shipped bodies, the settings and their defaults, which queue directories are accepted, how a
 * batch fails, and that tokens, keys and event contents stay out of logs and error output. The
 * fixture supplies a scratch directory and a settings object whose long drain interval leaves
 * shipping to the explicit Drain() calls. Tests that need a particular directory layout build it
 * before Init, since Init is what accepts or refuses it.
 */
#include "analytics/ulvos/exporters/logzio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "httpclient/testing_http_server.h"

namespace norq::analytics::ulvos::exporters {
namespace {

namespace fs = std::filesystem;
using reflect::Dynamic;

// The scratch directory carries the process id, so test processes running side by side do not
// share a queue. Tests within one process run one after another and reuse the same path.
class LogzioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("norq-logzio-" + std::to_string(getpid()));
    // Clears what an aborted run with the same process id may have left; removing a path that does
    // not exist is no error.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Returns a fresh object each time, so a test can overwrite single keys before Init without
  // touching other tests.
  Dynamic::Object Settings(const std::string& url) {
    Dynamic::Object conf;
    conf["token"] = Dynamic::Of(std::string("secret-logzio-token"));
    conf["url"] = Dynamic::Of(url);
    conf["queue_dir"] = Dynamic::Of((dir_ / "queue").string());
    // Far longer than any test runs, so events leave when a test calls Drain() and the request
    // counts stay predictable.
    conf["drain_duration"] = Dynamic::Of(std::string("1h"));
    return conf;
  }
  testing::LogCapture log_;
  fs::path dir_;
};

TEST_F(LogzioTest, EventsAreQueuedThenShippedWithTheToken) {
  httpclient::testing::HTTPServer listener;
  LogzioUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings(listener.URL()))));
  // Init has just created this directory, as SetUp removed its parent. The mask drops set-id and
  // sticky bits, so the comparison is with mode 0700 alone.
  EXPECT_EQ(fs::status(dir_ / "queue").permissions() & fs::perms::all, fs::perms::owner_all);
  AnalyticsRecord r;
  r.Method = "GET";
  r.Path = "/p";
  r.ResponseCode = 200;
  r.RequestTime = 7;
  r.RawRequest = "UkFX";
  // 1700000000 is 22:13:20 UTC; the zone offset of 3600 seconds makes it 23:13:20+01:00, and the
  // 500000000 nanoseconds print as .5 in the expected @timestamp.
  r.TimeStamp = base::Time::Unix(1700000000, 500000000).In(3600, "CET");
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r), Dynamic::Of(r)}));
  // Nothing leaves before the drain; a refused batch stays queued.
  EXPECT_TRUE(listener.Requests().empty());
  // The 500 makes the first Drain return an error; the second one, answered with 200, has to send
  // the same events again.
  listener.SetStatus(500);
  EXPECT_TRUE(w.Sender()->Drain());
  listener.SetStatus(200);
  ASSERT_FALSE(w.Sender()->Drain());
  auto reqs = listener.Requests();
  // One refused and one accepted request at the least; the lower bound leaves room for repeated
  // attempts within a single drain.
  ASSERT_GE(reqs.size(), 2u);
  const size_t sent = reqs.size();
  EXPECT_EQ(reqs.back().method, "POST");
  EXPECT_EQ(reqs.back().target, "/?token=secret-logzio-token");
  const std::string event =
      R"({"@timestamp":"2023-11-14T23:13:20.5+01:00","http_method":"GET","request_uri":"/p",)"
      R"("response_code":200,"api_key":"","api_version":"","api_name":"","api_id":"","org_id":"",)"
      R"("oauth_id":"","raw_request":"UkFX","request_time_ms":7,"raw_response":"","ip_address":""})";
  // The first request was refused and the last accepted. Equal bodies show that the batch stayed
  // queued whole and in order, one event per line.
  EXPECT_EQ(reqs.front().body, event + "\n" + event + "\n");
  EXPECT_EQ(reqs.back().body, event + "\n" + event + "\n");
  // Draining an empty queue succeeds and sends no request, so the count stays at sent.
  ASSERT_FALSE(w.Sender()->Drain());
  EXPECT_EQ(listener.Requests().size(), sent);  // nothing left
  EXPECT_FALSE(log_.Has("secret-logzio-token")) << log_.Text();
  // The logged form keeps the last four characters of the token, enough to tell tokens apart.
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
  // Each case changes one key of otherwise valid settings, so the message can only come from that
  // key. The threshold bound is inclusive: 101 is refused, 100 accepted.
  for (const Case& c : cases) {
    auto conf = Settings("http://127.0.0.1:1");
    conf[c.key] = c.value;
    LogzioUlvo w;
    base::Error err = w.Init(Dynamic::Of(conf));
    EXPECT_EQ(err ? err.Message() : "", c.message) << c.key;
  }
  // With nothing but a token, the remaining settings have to come from the defaults checked below.
  LogzioUlvo w;
  EXPECT_EQ(w.Init(Dynamic::Of(Dynamic::Object{{"token", Dynamic::Of(std::string("t"))}}))
                .Message()
                .find("failed to create new logzio sender"),
            std::string::npos);
  EXPECT_TRUE(w.Conf()->CheckDiskSpace);
  EXPECT_EQ(w.Conf()->DiskThreshold, 98);
  EXPECT_EQ(w.Conf()->DrainDuration, "3s");
  EXPECT_EQ(w.Conf()->URL, kLogzioDefaultURL);
  // rfind with position 0 can match at the start only, so a result of 0 means that the path begins
  // with this prefix.
  EXPECT_EQ(w.Conf()->QueueDir.rfind(fs::temp_directory_path().string() + "/logzio-buffer/", 0),
            0u);
  // The default queue lies outside dir_, where TearDown would not remove it.
  fs::remove_all(w.Conf()->QueueDir);
}

// The queue lies under a shared directory: a queue directory that others
// may enter, a link, or one below a directory that others may write to or
// that another user owns (who could swap the queue for one of theirs), is
// refused at start-up, in the default layout under the temporary
// directory as anywhere else.
TEST_F(LogzioTest, RefusesAQueueDirectoryThatIsNotOurs) {
  fs::create_directories(dir_);
  // The scratch directory is above every queue tried here, so it must itself be closed to others,
  // or the cases meant to pass would be refused because of it.
  chmod(dir_.c_str(), 0700);
  // The explicit chmod is needed because the mode of a newly created directory is cut down by the
  // umask, which would turn 0777 into something like 0755.
  const auto made = [&](const std::string& name, mode_t mode) {
    fs::create_directories(dir_ / name);
    chmod((dir_ / name).c_str(), mode);
  };
  made("open", 0777);
  made("target", 0700);
  // The target is a 0700 directory that would pass on its own, so the refusal can only be due to
  // the link.
  fs::create_directory_symlink(dir_ / "target", dir_ / "link");
  made("shared", 0777);
  made("group", 0770);
  // With the sticky bit, others may add entries but not rename or remove ours, so a queue below it
  // is accepted although the mode is open to all.
  made("sticky", 01777);
  made("foreign", 0755);
  const bool root = geteuid() == 0;
  // Changing the owner takes root. For any other user the directory remains their own, and the
  // case then expects acceptance.
  if (root) {
    ASSERT_EQ(chown((dir_ / "foreign").c_str(), 65534, 65534), 0);
  }
  struct Case {
    std::string queue;
    std::string error;  // "" when accepted
  } cases[] = {
      {"open", "failed to create new logzio sender: queue directory " + (dir_ / "open").string() +
                   " is not a directory of this user closed to others (mode 0700)"},
      {"link", "failed to create new logzio sender: queue directory " + (dir_ / "link").string() +
                   " is not a directory of this user closed to others (mode 0700)"},
      {"shared/queue", "failed to create new logzio sender: queue directory " +
                           (dir_ / "shared/queue").string() + ": " + (dir_ / "shared").string() +
                           " above it is writable by others, who could replace the queue"},
      {"group/queue", "failed to create new logzio sender: queue directory " +
                          (dir_ / "group/queue").string() + ": " + (dir_ / "group").string() +
                          " above it is writable by others, who could replace the queue"},
      {"sticky/queue", ""},
      {"foreign/queue", root ? "failed to create new logzio sender: queue directory " +
                                   (dir_ / "foreign/queue").string() + ": " +
                                   (dir_ / "foreign").string() +
                                   " above it belongs to another user (uid 65534), who could "
                                   "replace the queue"
                             : ""},
  };
  for (const Case& c : cases) {
    auto conf = Settings("http://127.0.0.1:1");
    conf["queue_dir"] = Dynamic::Of((dir_ / c.queue).string());
    LogzioUlvo w;
    base::Error err = w.Init(Dynamic::Of(conf));
    EXPECT_EQ(err ? err.Message() : "", c.error) << c.queue;
    // A refused directory must leave no sender behind, and an accepted one must have created it.
    EXPECT_EQ(w.Sender() != nullptr, c.error.empty()) << c.queue;
  }
  // The default queue directory lies in <tmp>/logzio-buffer, which anyone
  // may have made first.
  const char* tmpdir = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer getenv returned. An unset variable is
  // kept as the empty string.
  const std::string saved = tmpdir ? tmpdir : "";
  made("tmp", 01777);
  // The temporary directory is looked up through TMPDIR, so this moves the default layout into the
  // scratch directory.
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  made("tmp/logzio-buffer", 0777);
  LogzioUlvo w;
  base::Error err = w.Init(Dynamic::Of(Dynamic::Object{{"token", Dynamic::Of(std::string("t"))}}));
  // Only the tail of the message is compared, because the name of the default queue directory is
  // not fixed by this test.
  EXPECT_NE(err.Message().find(": " + (dir_ / "tmp/logzio-buffer").string() +
                               " above it is writable by others, who could replace the queue"),
            std::string::npos)
      << err.Message();
  EXPECT_EQ(w.Sender(), nullptr);
  // The same directory closed to others is now accepted, which shows that its mode alone caused
  // the refusal.
  chmod((dir_ / "tmp/logzio-buffer").c_str(), 0700);
  LogzioUlvo fine;
  EXPECT_FALSE(fine.Init(Dynamic::Of(Dynamic::Object{{"token", Dynamic::Of(std::string("t"))}})));
  // The environment belongs to the whole process, and SetUp of later tests reads the temporary
  // directory from it.
  saved.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", saved.c_str(), 1);
}

// The API key and the run of Q characters are markers that the tests search for in the captured
// output.
AnalyticsRecord LogzioRecord(const std::string& path, size_t raw_bytes = 0) {
  AnalyticsRecord r;
  r.Method = "GET";
  r.Path = path;
  r.APIKey = "key-logzio-secret";
  r.RawRequest = std::string(raw_bytes, 'Q');
  return r;
}

// Events the sender cannot queue fail the batch, which still hands on the
// others; nothing of the events or the token reaches the log.
TEST_F(LogzioTest, EventsNotQueuedFailTheBatch) {
  struct Case {
    const char* name;
    // Runs after the settings are built and before Init, so it can change either the settings or
    // the disk.
    std::function<void(Dynamic::Object&)> setup;
    std::vector<size_t> raw_sizes;
    std::string error;
  } cases[] = {
      {"disk above the threshold",
       [](Dynamic::Object& conf) { conf["disk_threshold"] = Dynamic::Of(int64_t(0)); },
       {0, 0},
       "logzio: 2 of 2 events not queued: disk use above 0%: event dropped"},
      {"queue file cannot be written",
       [this](Dynamic::Object&) {
         // A directory sits where the queue file belongs, so opening it for writing fails with "Is
         // a directory".
         fs::create_directories(dir_ / "queue" / "queue");
         // Keeps the directory acceptable to Init, so that the failure shows up in WriteData.
         chmod((dir_ / "queue").c_str(), 0700);
       },
       {0, 0},
       "logzio: 2 of 2 events not queued: cannot queue an event: Is a directory"},
      {"event above the body bound",
       [](Dynamic::Object&) {},
       {kLogzioMaxBodyBytes, 0},
       "logzio: 1 of 2 events not queued: an event of "},
  };
  for (const Case& c : cases) {
    // The previous case may have left a directory in place of the queue file.
    fs::remove_all(dir_);
    testing::LogCapture log;
    auto conf = Settings("http://127.0.0.1:1");
    conf["check_disk_space"] = Dynamic::Of(true);
    c.setup(conf);
    LogzioUlvo w;
    ASSERT_FALSE(w.Init(Dynamic::Of(conf))) << c.name;
    Batch batch;
    // A raw request of kLogzioMaxBodyBytes exceeds the bound once the other fields are added; the
    // empty one next to it still fits, hence "1 of 2".
    for (size_t n : c.raw_sizes) batch.push_back(Dynamic::Of(LogzioRecord("/p", n)));
    base::Error err = w.WriteData(base::Context(), batch);
    // Compares a prefix only, since the text after "an event of " depends on the event's size.
    EXPECT_EQ(err.Message().substr(0, c.error.size()), c.error) << c.name << ": " << err.Message();
    EXPECT_FALSE(log.Has("Purged")) << c.name;
    EXPECT_FALSE(log.Has("key-logzio-secret")) << c.name;
    EXPECT_FALSE(log.Has("secret-logzio-token")) << c.name;
  }
}

// Standard error, where the sender writes its diagnostic lines, for the
// lifetime of the object.
class StderrCapture {
 public:
  // Works on descriptor 2 rather than on the stream, so output that bypasses stdio is caught too.
  // The real descriptor is duplicated first, as dup2 closes it.
  StderrCapture() : file_(std::tmpfile()), saved_(dup(2)) {
    std::fflush(stderr);
    dup2(fileno(file_), 2);
  }
  ~StderrCapture() {
    Restore();
    std::fclose(file_);
  }
  // Ends the capture as well: descriptor 2 is restored first, so buffered output is in the file
  // before it is read.
  std::string Text() {
    Restore();
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) out.push_back(char(c));
    return out;
  }

 private:
  void Restore() {
    // A value of -1 marks the descriptor as already restored, which lets the destructor run after
    // Text() without closing it twice.
    if (saved_ < 0) return;
    // Must come before dup2, while buffered text still goes to the temporary file.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  FILE* file_;
  int saved_;
};

// A backlog leaves in bodies of at most kLogzioMaxBodyBytes; a body the
// service cannot take now stays queued with what follows it, and one it
// refuses for its content is dropped with an error instead of holding back
// everything behind it.
TEST_F(LogzioTest, DrainShipsBoundedBodiesAndDropsWhatIsRefusedForGood) {
  httpclient::testing::HTTPServer listener;
  // Atomic because the test changes it while the server may be running the handler on another
  // thread.
  std::atomic<int> status{503};
  listener.Handle([&](const httpclient::testing::HTTPRequest& req) {
    httpclient::testing::HTTPAnswer a;
    a.status = req.body.find("/poison") != std::string::npos ? status.load() : 200;
    return a;
  });
  LogzioUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings(listener.URL()))));
  // 2 MiB each: one such event fits a body but two do not, so /poison travels alone and the later
  // counts speak of 1 event.
  const size_t big = 2 << 20;
  ASSERT_FALSE(w.WriteData(
      base::Context(),
      {Dynamic::Of(LogzioRecord("/poison", big)), Dynamic::Of(LogzioRecord("/big", big)),
       Dynamic::Of(LogzioRecord("/a")), Dynamic::Of(LogzioRecord("/b"))}));
  StderrCapture diag;
  // Unavailable: the first body stays, and nothing behind it leaves.
  base::Error err = w.Sender()->Drain();
  EXPECT_NE(err.Message().find("answered status 503"), std::string::npos) << err.Message();
  for (const auto& r : listener.Requests()) {
    EXPECT_NE(r.body.find("/poison"), std::string::npos);
  }
  // Refused for its content: dropped, and the rest goes.
  status = 400;
  err = w.Sender()->Drain();
  EXPECT_EQ(err.Message(), "1 events refused for good, dropped: " + listener.URL() +
                               "/?token=**** answered status 400");
  // A dropped event is gone for good, so this drain finds an empty queue and reports no error.
  ASSERT_FALSE(w.Sender()->Drain());  // nothing left
  std::vector<std::string> accepted;
  for (const auto& r : listener.Requests()) {
    EXPECT_LE(r.body.size(), kLogzioMaxBodyBytes);
    EXPECT_TRUE(r.body.ends_with("\n"));
    // Requests with /poison were answered with 503 or 400, so they do not count as accepted.
    if (r.body.find("/poison") != std::string::npos) continue;
    for (size_t at = 0, end; (end = r.body.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = r.body.substr(at, end - at);
      // 15 is the length of "request_uri":" with its three quotes and the colon, so uri points at
      // the first character of the value.
      const size_t uri = line.find("\"request_uri\":\"") + 15;
      accepted.push_back(line.substr(uri, line.find('"', uri) - uri));
    }
  }
  // Each remaining event arrives exactly once and in the order it was written.
  EXPECT_EQ(accepted, (std::vector<std::string>{"/big", "/a", "/b"}));
  const std::string text = diag.Text();
  EXPECT_NE(text.find("answered status 503; 1 events kept for the next drain"), std::string::npos)
      << text;
  EXPECT_NE(text.find("answered status 400; 1 events refused for good, dropped"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("secret-logzio-token"), std::string::npos) << text;
  EXPECT_EQ(text.find("QQQQ"), std::string::npos);
  EXPECT_EQ(text.find("key-logzio-secret"), std::string::npos);
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
