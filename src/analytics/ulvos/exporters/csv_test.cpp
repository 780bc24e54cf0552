/*
 * Runs the CSV exporter against a real temporary directory, with csvClock replaced so that file
 * names are known beforehand, and reads the files back line by line. The fixture captures the log,
 * sets the clock to 14:30 and removes the directory before and after each test. The tests cover
 * header and append behaviour, two writers racing across an hour, returned errors, and settings
 * taken from the configuration and the environment. Name formatting, quoting and the dummy
 * exporter are checked without the fixture.
 */
#include "analytics/ulvos/exporters/csv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/exporters/dummy.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos::exporters {
namespace {

namespace fs = std::filesystem;
using reflect::Dynamic;

// The date is fixed to 5 March 2024 in UTC, so At(14, 30) leads to "2024-March-5-14.csv" whatever
// zone the machine runs in.
base::Time At(int hour, int minute) {
  return base::Time::FromCivil(2024, 3, 5, hour, minute, 0, 0, 0, base::Time::Zone::kUTC, "UTC");
}

// Splits at line feeds without regard to quotes. A file that cannot be opened yields no lines,
// just like an empty one.
std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class CSVUlvoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs that go on side by side out of each other's directory. The
    // directory is not created here; that is left to the exporter's Init or to the test.
    dir_ = fs::temp_directory_path() / ("norq-csv-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    csvClock = [] { return At(14, 30); };
  }
  void TearDown() override {
    // csvClock is global and outlives the test. One test stores a lambda that refers to its own
    // local counter, which must not be called after that test returns.
    csvClock = [] { return base::Time::Now(); };
    fs::remove_all(dir_);
  }
  void Init(CSVUlvo* w, const fs::path& dir) {
    Dynamic::Object conf;
    conf["csv_dir"] = Dynamic::Of(dir.string());
    ASSERT_FALSE(w->Init(Dynamic::Of(conf)));
  }
  // The values are picked for the CSV form: the comma in the user agent forces quotes, the code is
  // negative, and the two tags must end up in one column.
  static Dynamic Record(const std::string& path) {
    AnalyticsRecord r;
    r.Path = path;
    r.Method = "GET";
    r.UserAgent = "curl/8, like nothing";
    r.ResponseCode = -1;
    r.Tags = {"a", "b"};
    return Dynamic::Of(r);
  }

  testing::LogCapture log_;
  fs::path dir_;
};

TEST_F(CSVUlvoTest, HourFileHeaderOnceThenAppends) {
  CSVUlvo w;
  // Neither "nested" nor "csv" exists yet, so Init has to make both levels.
  Init(&w, dir_ / "nested" / "csv");
  const fs::path file = dir_ / "nested" / "csv" / "2024-March-5-14.csv";
  ASSERT_FALSE(w.WriteData(base::Context(), {Record("/one")}));
  ASSERT_FALSE(w.WriteData(base::Context(), {Record("/two"), Record("/three")}));
  auto lines = Lines(file);
  // One header, one line from the first batch and two from the second make 4; a header repeated by
  // the second call would make 5.
  ASSERT_EQ(lines.size(), 4u);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(lines[0].rfind("Method,Host,Path,RawPath,ContentLength,UserAgent,Day,Month,", 0), 0u);
  EXPECT_TRUE(lines[0].ends_with(",ApiSchema,OriginalPath,ListenPath")) << lines[0];
  EXPECT_NE(lines[1].find(",/one,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(",\"curl/8, like nothing\","), std::string::npos) << lines[1];
  // The record's own CSV values decide the form of a negative code.
  EXPECT_NE(lines[1].find(",-1,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(",a;b,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find(",/three,"), std::string::npos);
  // API keys and raw payloads: owner only.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The parent directory made on the way must be as closed as the last one.
  EXPECT_EQ(fs::status(dir_ / "nested").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(log_.Has("Attempting to write 2 records...")) << log_.Text();
  EXPECT_TRUE(log_.Has("Purged 2 records...")) << log_.Text();
  EXPECT_TRUE(log_.Has("CSV Ulvo Initialized")) << log_.Text();
}

TEST_F(CSVUlvoTest, ExistingFileGetsNoHeaderAndEmptyBatchMakesOne) {
  CSVUlvo w;
  Init(&w, dir_);
  // The file exists but is empty. It is opened as it stands, so its single line is the record and
  // not a header.
  std::ofstream(dir_ / "2024-March-5-14.csv").close();
  ASSERT_FALSE(w.WriteData(base::Context(), {Record("/x")}));
  EXPECT_EQ(Lines(dir_ / "2024-March-5-14.csv").size(), 1u);

  // At the new hour no file exists, and a batch without records still creates one holding just the
  // header.
  csvClock = [] { return At(9, 0); };
  ASSERT_FALSE(w.WriteData(base::Context(), {}));
  auto lines = Lines(dir_ / "2024-March-5-9.csv");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Method,", 0), 0u);
  EXPECT_TRUE(log_.Has("Attempting to write 0 records...")) << log_.Text();
  EXPECT_TRUE(log_.Has("Purged 0 records...")) << log_.Text();
}

// Two writers at the top of an hour: every file begins with exactly one
// header line and holds every record line whole.
TEST_F(CSVUlvoTest, ConcurrentWritersAcrossAnHour) {
  CSVUlvo a, b;
  Init(&a, dir_);
  Init(&b, dir_);
  // Both threads draw from this counter, one reading per batch. Of the 80 readings, 0 to 39 give
  // 13:59 and 40 to 79 give 14:00, so each file receives 40 batches, in whatever mix the threads
  // reach them.
  std::atomic<int> calls{0};
  constexpr int kBatches = 40, kPerBatch = 30;
  csvClock = [&calls] { return calls.fetch_add(1) < kBatches ? At(13, 59) : At(14, 0); };
  auto run = [](CSVUlvo* w, const char* who) {
    for (int i = 0; i < kBatches; ++i) {
      Batch batch;
      for (int j = 0; j < kPerBatch; ++j) {
        batch.push_back(
            Record(std::string("/") + who + std::to_string(i) + "-" + std::to_string(j)));
      }
      ASSERT_FALSE(w->WriteData(base::Context(), batch));
    }
  };
  std::thread ta(run, &a, "a"), tb(run, &b, "b");
  ta.join();
  tb.join();
  size_t records = 0;
  for (const char* name : {"2024-March-5-13.csv", "2024-March-5-14.csv"}) {
    auto lines = Lines(dir_ / name);
    ASSERT_FALSE(lines.empty()) << name;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rfind("Method,", 0) == 0, i == 0) << name << " line " << i;
      int commas = 0;
      bool quoted = false;
      // Counts the commas outside quotes. 42 columns need 41 separators, so a torn line or two
      // lines run together would give another number. A doubled quote flips the state twice and
      // leaves it unchanged.
      for (char c : lines[i]) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) ++commas;
      }
      EXPECT_EQ(commas, 41) << name << " line " << i;
    }
    records += lines.size() - 1;
  }
  // 2 writers with 40 batches of 30 records make 2400 lines, headers left out.
  EXPECT_EQ(records, size_t(2 * kBatches * kPerBatch));
  // Only the two hour files may remain; a leftover temporary file would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(CSVUlvoTest, FailuresAreReturned) {
  CSVUlvo w;
  // A directory that cannot be made is only logged; the writes then fail.
  fs::create_directories(dir_);
  // A regular file stands where the directory should be, so MkdirAll's stat succeeds and it
  // reports ENOTDIR.
  std::ofstream(dir_ / "file").close();
  Init(&w, dir_ / "file");
  EXPECT_TRUE(log_.Has("mkdir " + (dir_ / "file").string() +
                       ": not a directory dir: " + (dir_ / "file").string()))
      << log_.Text();
  // The open fails with ENOTDIR rather than ENOENT, so OpenHourFile returns at once and does not
  // try to create anything.
  base::Error err = w.WriteData(base::Context(), {Record("/x")});
  EXPECT_EQ(err.Message(),
            "open " + (dir_ / "file/2024-March-5-14.csv").string() + ": not a directory");
  EXPECT_TRUE(log_.Has("Failed to open CSV file: ")) << log_.Text();

  CSVUlvo ok;
  Init(&ok, dir_ / "ok");
  err = ok.WriteData(base::Context(), {Record("/x"), Dynamic::Of(std::string("junk"))});
  EXPECT_EQ(err.Message(), "couldn't convert junk to analytics.AnalyticsRecord");
}

TEST_F(CSVUlvoTest, SettingsDecodingAndEnvironment) {
  {
    CSVUlvo w;
    Dynamic::Object conf;
    // The key matches csv_dir in spite of its case, and a key that fits no field is ignored.
    conf["CSV_DIR"] = Dynamic::Of(std::string("/tmp/upper"));
    conf["unknown"] = Dynamic::Of(true);
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    EXPECT_EQ(w.Conf()->CSVDir, "/tmp/upper");
  }
  {
    // Both variables are set, but the prefix from meta_env_prefix replaces the default one, and
    // the environment's value wins over csv_dir.
    setenv("NORQ_CSV_TEST_CSVDIR", (dir_ / "from-env").c_str(), 1);
    setenv("VORL_ZQV_ULVOS_CSV_META_CSVDIR", "/nowhere", 1);
    CSVUlvo w;
    Dynamic::Object conf;
    conf["csv_dir"] = Dynamic::Of(std::string("/tmp/ignored"));
    conf["meta_env_prefix"] = Dynamic::Of(std::string("NORQ_CSV_TEST"));
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    EXPECT_EQ(w.Conf()->CSVDir, (dir_ / "from-env").string());
    unsetenv("NORQ_CSV_TEST_CSVDIR");
    unsetenv("VORL_ZQV_ULVOS_CSV_META_CSVDIR");
  }
  {
    CSVUlvo w;
    Dynamic::Object conf;
    // A number does not decode into a string field: Init returns the error, and the captured log
    // holds exit status 1.
    conf["csv_dir"] = Dynamic::Of(int64_t(5));
    EXPECT_TRUE(w.Init(Dynamic::Of(conf)));
    EXPECT_EQ(log_.ExitStatus(), 1);
    EXPECT_TRUE(log_.Has("Failed to decode configuration: ")) << log_.Text();
  }
}

TEST(CSVFormat, FileNamesAndQuoting) {
  EXPECT_EQ(csvFileName(At(0, 0)), "2024-March-5-0.csv");
  // White space counts only at the front of a field, and a no-break space (\xc2\xa0) is included;
  // "trail " therefore stays bare. \. is quoted only when it is the whole field.
  struct Case {
    std::vector<std::string> fields;
    const char* line;
  } cases[] = {
      {{"plain", "", "with,comma"}, "plain,,\"with,comma\"\n"},
      {{"say \"hi\"", "line\nfeed", "cr\r"}, "\"say \"\"hi\"\"\",\"line\nfeed\",\"cr\r\"\n"},
      {{" lead", "\tlead", "\xc2\xa0nbsp", "trail "},
       "\" lead\",\"\tlead\",\"\xc2\xa0nbsp\",trail \n"},
      {{"\\.", "\\.x"}, "\"\\.\",\\.x\n"},
      // A cut-off sequence is not white space, a zero-width space is none
      // either; an ideographic space is.
      {{"\xe2\x80",
        "\xe2\x80"
        "A",
        "\u3000ideo", "\u200bzw"},
       "\xe2\x80,\xe2\x80"
       "A,\"\u3000ideo\",\u200bzw\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendCSVLine(&out, c.fields);
    EXPECT_EQ(out, c.line);
  }
}

TEST(DummyUlvo, AcceptsAnything) {
  testing::LogCapture log;
  DummyUlvo w;
  ASSERT_FALSE(w.Init(Dynamic()));
  // Neither element is an analytics record, and one is an empty Dynamic; both are accepted and
  // counted.
  EXPECT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(int64_t(1)), Dynamic()}));
  EXPECT_TRUE(log.Has("Dummy Initialized")) << log.Text();
  EXPECT_TRUE(log.Has("Writing 2 records")) << log.Text();
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
