/*
 * Runs the loader against real files, environment variables and secret stores, then checks the
 * published record, the captured log and the recorded exit status. Single tests cover the default
 * file and the resolver on its own; a table covers the other loads, each entry giving file text,
 * variables, a check and log texts. The entries share one path, log, environment and global
 * record, so the loop overwrites or resets these around each load. A fatal failure returns to the
 * test, which compares the recorded status.
 */
#include "config/load_config.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "config/defaults.h"
#include "config/snapshot.h"
#include "config/testing_fixture_test.h"
#include "encoding/json/encode.h"

namespace norq::config {
namespace {

// Reads in binary, so comparisons are byte for byte. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::filesystem::path& p, const std::string& data) {
  // The temporary stream is flushed and closed at the end of this statement, so the loader sees
  // the whole text. Opening it truncates, so a shorter text leaves nothing of a longer one behind.
  std::ofstream(p, std::ios::binary) << data;
}

TEST_F(ConfigTest, MissingFileWritesGoDefaultFileOwnerOnly) {
  const auto path = dir_ / "vorl_kesp.conf";
  LoadConfig(path.string());

  // The default record is written before variables and load defaults are applied, so the file can
  // be compared with a fixed sample whatever the environment holds.
  EXPECT_EQ(ReadAll(path), ReadAll(std::filesystem::path(NORQ_TESTDATA_DIR) / "default.conf"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mode given at creation is 0600; a umask can only take bits away from it, so group and
  // others have no access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(CountLines("Couldn't load configuration file: open " + path.string() +
                       ": no such file or directory"),
            1);
  EXPECT_EQ(CountLines("No config file found, writing default to " + path.string()), 1);
  EXPECT_FALSE(exit_status_);

  // The loader does not read the new file back: these values come from the record that
  // writeDefaultConf filled in memory.
  const KespConfig c = GetConfig();
  EXPECT_EQ(c.Storage.Type, "redis");
  EXPECT_EQ(c.Storage.Host, "localhost");
  EXPECT_EQ(c.Storage.Port, 6379);
  EXPECT_EQ(c.SyncWorker.MaxWorkers, 10000);
  // Comes from the default record only. A load of an empty object leaves HashKeys false, as the
  // first table entry shows.
  EXPECT_TRUE(c.HashKeys);
  EXPECT_EQ(c.AnalyticsConfig.Driver, "mongo-go");
}

TEST_F(ConfigTest, UnreadableFileIsNeverOverwritten) {
  // A directory cannot be read as a file; the loader goes on with the
  // defaults and leaves what is at the path alone.
  const auto path = dir_ / "conf.d";
  std::filesystem::create_directory(path);
  LoadConfig(path.string());
  // Opening a directory read-only succeeds and the first read fails, so the message starts with
  // "read" and not "open".
  EXPECT_EQ(CountLines("read " + path.string() + ": is a directory"), 1);
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_FALSE(exit_status_);
  // The load defaults do not set MaxWorkers, so 10000 proves that the default record was used.
  EXPECT_EQ(GetConfig().SyncWorker.MaxWorkers, 10000);
}

TEST_F(ConfigTest, AnExistingFileOfTheSameNameIsKept) {
  const auto path = dir_ / "kept.conf";
  WriteAll(path, "operator's own");
  KespConfig c;
  writeDefaultConf(path.string(), &c);
  EXPECT_EQ(ReadAll(path), "operator's own");
  // The record is set before the file is created, so the caller has the defaults even when nothing
  // could be written.
  EXPECT_EQ(c.ListenPort, 9090);
}

// One load and what it must leave behind. With fatal set, the exit status must be 1 and check is
// not called, so such entries pass nullptr; the log lists are compared either way.
struct LoadCase {
  std::string name;
  std::string file;  // the configuration file's text
  std::map<std::string, std::string> env;
  std::function<void(const KespConfig&)> check;
  std::vector<std::string> log;     // each must appear in the log
  std::vector<std::string> no_log;  // none may appear
  bool fatal = false;

  LoadCase(std::string n, std::string f, std::map<std::string, std::string> e,
           std::function<void(const KespConfig&)> c, std::vector<std::string> l = {},
           std::vector<std::string> nl = {}, bool fat = false)
      : name(std::move(n)),
        file(std::move(f)),
        env(std::move(e)),
        check(std::move(c)),
        log(std::move(l)),
        no_log(std::move(nl)),
        fatal(fat) {}
};

// A separate suite name for the table, with the same fixture.
class LoadTable : public ConfigTest {};

TEST_F(LoadTable, Cases) {
  const std::string secrets = (dir_ / "secrets").string();
  std::filesystem::create_directories(secrets);
  // The trailing newline is deliberate: the entry that reads this file expects "file-pass" without
  // it.
  WriteAll(dir_ / "secrets" / "redis.txt", "file-pass\n");
  // A single "kv" member without outer braces, so that an entry can put it last in its own object
  // and add the closing brace. The env store puts its prefix before the key: SEC is looked up as
  // NORQTEST_SEC.
  const std::string stores =
      R"("kv": {"stores": {"envs": {"type": "env", "config": {"prefix": "NORQTEST_"}},
                           "files": {"type": "file", "config": {"base_path": ")" +
      secrets + R"("}}}})";

  const std::vector<LoadCase> cases = {
      {"empty object gets load defaults, not file defaults",
       "{}",
       {},
       [](const KespConfig& c) {
         // HashKeys and the storage fields have no load default, so they stay zero, while the
         // ports and cache times below are filled in.
         EXPECT_FALSE(c.HashKeys);
         EXPECT_EQ(c.Storage.Type, "");
         EXPECT_EQ(c.Storage.Port, 0);
         EXPECT_EQ(c.ListenPort, 9090);
         EXPECT_EQ(c.HTTPPort, 8181);
         EXPECT_EQ(c.OrgCacheExpiration, 60);
         EXPECT_EQ(c.OrgCacheCleanup, 60);
         EXPECT_EQ(c.InvalidKeyCacheTTL, 180);
         EXPECT_EQ(c.ThresholdLenTagList, 1000);
         EXPECT_EQ(c.Healthcheck.CacheRenewalPeriod, 10);
         EXPECT_EQ(c.AnalyticsConfig.Driver, "");
       }},
      {"keys match without regard to case, unknown keys ignored",
       R"({"LISTEN_PORT": 1234, "Storage": {"Host": "h"}, "bogus": [1]})",
       {},
       [](const KespConfig& c) {
         // The file spells these keys LISTEN_PORT, Storage and Host; the unknown "bogus" member
         // causes no error.
         EXPECT_EQ(c.ListenPort, 1234);
         EXPECT_EQ(c.Storage.Host, "h");
       }},
      {"healthcheck_port stands in for http_port",
       R"({"healthcheck_port": 8282})",
       {},
       [](const KespConfig& c) { EXPECT_EQ(c.HTTPPort, 8282); }},
      {"invalid JSON is fatal",
       R"({"listen_port": )",
       {},
       nullptr,
       {"Couldn't unmarshal configuration: "},
       {},
       true},
      {"wrong JSON type is fatal",
       R"({"listen_port": "9090"})",
       {},
       nullptr,
       {"Couldn't unmarshal configuration: json: cannot unmarshal string"},
       {},
       true},
      {"OMITCONFIGFILE TRUE discards the file",
       R"({"listen_port": 1, "hash_keys": true})",
       {{"VORL_NORQ_OMITCONFIGFILE", "TRUE"}},
       [](const KespConfig& c) {
         // 9090 is the load default, not the file's 1, and hash_keys is gone as well: the whole
         // record read from the file is dropped. The next two entries show that "1" and "yes" do
         // not have this effect.
         EXPECT_EQ(c.ListenPort, 9090);
         EXPECT_FALSE(c.HashKeys);
       },
       {"OMITCONFIGFILE is set true, omitting config file"}},
      {"OMITCONFIGFILE 1 keeps the file",
       R"({"listen_port": 1})",
       {{"VORL_NORQ_OMITCONFIGFILE", "1"}},
       [](const KespConfig& c) { EXPECT_EQ(c.ListenPort, 1); },
       {},
       {"OMITCONFIGFILE"}},
      {"OMITCONFIGFILE yes keeps the file",
       R"({"listen_port": 1})",
       {{"VORL_NORQ_OMITCONFIGFILE", "yes"}},
       [](const KespConfig& c) { EXPECT_EQ(c.ListenPort, 1); }},
      {"environment over file, nested and with Go's syntax",
       R"({"listen_port": 1, "storage": {"addrs": ["x:1"]}})",
       {{"VORL_NORQ_LISTENPORT", "0x1F90"},
        {"VORL_NORQ_STORAGE_HOST", "redis.internal"},
        {"VORL_NORQ_STORAGE_ADDRS", "a:1,b:2"},
        {"VORL_NORQ_STORAGE_HOSTS", "h1:7000,h2:7001"},
        {"VORL_NORQ_SERVEROPTIONS_MINVERSION", "771"},
        {"VORL_NORQ_SERVEROPTIONS_CERTIFICATE_CERTFILE", "/c.pem"},
        {"VORL_NORQ_SYNCWORKER_MAXWORKERS", "0o17"},
        {"VORL_NORQ_ANALYTICSCONFIG_MONGOURL", "mongodb://m/db"},
        {"VORL_NORQ_HASHKEYS", "T"},
        {"VORL_NORQ_ENABLESEPERATEANALYTICSSTORE", "True"}},
       [](const KespConfig& c) {
         // Integers may carry a base prefix: 0x1F90 is 4096 + 3840 + 144 = 8080, and 0o17 for
         // MaxWorkers below is 8 + 7 = 15.
         EXPECT_EQ(c.ListenPort, 8080);
         EXPECT_EQ(c.Storage.Host, "redis.internal");
         // The variable replaces the file's list; "x:1" is not kept in front of the new items.
         EXPECT_EQ(c.Storage.Addrs, (reflect::Slice<std::string>{"a:1", "b:2"}));
         ASSERT_EQ(c.Storage.Hosts.size(), 2u);
         // Items are split at commas and then at the colon, so "h2:7001" gives key h2 with the
         // text "7001".
         EXPECT_EQ(c.Storage.Hosts.Items().at("h2"), "7001");
         EXPECT_EQ(c.ServerOptions.MinVersion, 771);
         EXPECT_EQ(c.ServerOptions.Certificate.CertFile, "/c.pem");
         EXPECT_EQ(c.SyncWorker.MaxWorkers, 15);
         // The variable sets only MongoURL. The load defaults then copy it into ConnectionString,
         // which works because they run after the environment.
         EXPECT_EQ(c.AnalyticsConfig.ConnectionString, "mongodb://m/db");
         EXPECT_TRUE(c.HashKeys);
         EXPECT_TRUE(c.EnableSeperateAnalyticsStore);
       }},
      {"empty list value overrides the file with an empty list",
       R"({"storage": {"addrs": ["x:1"]}})",
       {{"VORL_NORQ_STORAGE_ADDRS", ""}},
       [](const KespConfig& c) {
         // A variable that is set but empty differs from one that is absent: it gives a list that
         // is empty but not nil, and the file's item is gone.
         EXPECT_FALSE(c.Storage.Addrs.IsNil());
         EXPECT_TRUE(c.Storage.Addrs.empty());
       }},
      {"blank list and map values, Unicode white space too, give empty ones",
       R"({"storage": {"addrs": ["x:1"], "hosts": {"a": "1"}}})",
       {{"VORL_NORQ_STORAGE_ADDRS", " \u00a0"}, {"VORL_NORQ_STORAGE_HOSTS", "\t\u3000"}},
       [](const KespConfig& c) {
         // U+00A0 and U+3000 count as white space here, so the list and the map both come out
         // empty rather than failing on a malformed item.
         EXPECT_FALSE(c.Storage.Addrs.IsNil());
         EXPECT_TRUE(c.Storage.Addrs.empty());
         EXPECT_FALSE(c.Storage.Hosts.IsNil());
         EXPECT_EQ(c.Storage.Hosts.size(), 0u);
       },
       {},
       {"Failed to process"}},
      {"bad number stops binding, later fields untouched",
       R"({"listen_port": 1, "http_port": 2})",
       {{"VORL_NORQ_LISTENPORT", "nine"}, {"VORL_NORQ_HTTPPORT", "3"}},
       [](const KespConfig& c) {
         // Binding ends at the first value that cannot be converted. The valid "3" for HTTPPort is
         // not applied, since that field comes later, yet the load goes on with the file's values
         // and is not fatal.
         EXPECT_EQ(c.ListenPort, 1);
         EXPECT_EQ(c.HTTPPort, 2);
       },
       {"Failed to process environment variables after file load: assigning "
        "VORL_NORQ_LISTENPORT to ListenPort: converting 'nine' to type int. details: "
        "strconv.ParseInt: parsing \\\"nine\\\": invalid syntax"}},
      {"fields before the failing one keep their values",
       R"({})",
       {{"VORL_NORQ_LISTENPORT", "7"},
        {"VORL_NORQ_SERVEROPTIONS_MINVERSION", "70000"},
        {"VORL_NORQ_STORAGE_PORT", "1"}},
       [](const KespConfig& c) {
         // Fields are bound in order: ListenPort takes 7, then 70000 fails because a uint16 ends
         // at 65535, and Storage.Port after it is left at zero.
         EXPECT_EQ(c.ListenPort, 7);
         EXPECT_EQ(c.ServerOptions.MinVersion, 0);
         EXPECT_EQ(c.Storage.Port, 0);
       },
       {"converting '70000' to type uint16", "value out of range"}},
      {"map item without one colon",
       R"({})",
       {{"VORL_NORQ_STORAGE_HOSTS", "a:1,b"}},
       [](const KespConfig& c) { EXPECT_TRUE(c.Storage.Hosts.IsNil()); },
       {"invalid map item: \\\"b\\\""}},
      {"bad boolean",
       R"({})",
       {{"VORL_NORQ_HASHKEYS", "yes"}},
       [](const KespConfig& c) { EXPECT_FALSE(c.HashKeys); },
       {"strconv.ParseBool: parsing \\\"yes\\\": invalid syntax"}},
      {"hidden field's failing value is masked",
       R"({})",
       {{"VORL_NORQ_KV_STORES", "{\"s\": {\"type\": \"inline\", \"config\": hunter2}"}},
       nullptr,
       {"assigning VORL_NORQ_KV_STORES to KV.Stores: converting '*REDACTED*'"},
       {"hunter2"}},
      {"invalid key cache TTL below zero",
       R"({"invalid_key_cache_ttl": -5})",
       {},
       [](const KespConfig& c) { EXPECT_EQ(c.InvalidKeyCacheTTL, 180); },
       {},
       {"capping"}},
      {"invalid key cache TTL capped",
       R"({"invalid_key_cache_ttl": 7200})",
       {},
       [](const KespConfig& c) { EXPECT_EQ(c.InvalidKeyCacheTTL, 3600); },
       {"InvalidKeyCacheTTL value 7200 exceeds maximum 3600, capping at maximum"}},
      {"mongo_url overrides postgres and picks the driver",
       R"({"analytics": {"type": "postgres", "mongo_url": "mongodb://u/x"}})",
       {},
       [](const KespConfig& c) {
         // The type changes from postgres to mongo, which in turn makes the driver step run. Hence
         // both messages are expected in one load.
         EXPECT_EQ(c.AnalyticsConfig.Type, "mongo");
         EXPECT_EQ(c.AnalyticsConfig.ConnectionString, "mongodb://u/x");
         EXPECT_EQ(c.AnalyticsConfig.Driver, "mongo-go");
       },
       {"mongo_url is set, overriding analytics_config.type and "
        "analytics_config.connection_string",
        "no driver specified for mongo, defaulting to mongo-go"}},
      {"mgo driver stays",
       R"({"analytics": {"type": "mongo", "driver": "mgo"}})",
       {},
       [](const KespConfig& c) { EXPECT_EQ(c.AnalyticsConfig.Driver, "mgo"); },
       {},
       {"mongo_url is set", "no driver specified"}},
      {"other database types keep their driver",
       R"({"analytics": {"type": "postgres"}})",
       {},
       [](const KespConfig& c) { EXPECT_EQ(c.AnalyticsConfig.Driver, ""); }},
      {"reference without stores is fatal",
       R"({"storage": {"password": "kv://envs/PW"}})",
       {},
       nullptr,
       {"Failed to resolve config: config contains KV references but no stores are "
        "configured"},
       {},
       true},
      {"whole and inline references through env and file stores",
       R"({"storage": {"password": "kv://envs/REDIS_PW", "username": "u"},
           "analytics_storage": {"password": "kv://files/redis.txt"},
           "analytics": {"connection_string": "mongodb://u:$kv{envs:MONGO_PW}@h/db"}, )" +
           stores + "}",
       {{"NORQTEST_REDIS_PW", "env-pass"}, {"NORQTEST_MONGO_PW", "m0ngo"}},
       [](const KespConfig& c) {
         // The reference names store envs and key REDIS_PW, so with the prefix the value is read
         // from NORQTEST_REDIS_PW.
         EXPECT_EQ(c.Storage.Password, "env-pass");
         EXPECT_EQ(c.Storage.Username, "u");
         EXPECT_EQ(c.AnalyticsStorage.Password, "file-pass");
         // The inline form replaces only the part from $kv{ to the closing brace; the user name
         // and host around it stay.
         EXPECT_EQ(c.AnalyticsConfig.ConnectionString, "mongodb://u:m0ngo@h/db");
         // The load defaults were applied before the references were resolved and survive the
         // passage through JSON, as do the two store definitions below.
         EXPECT_EQ(c.ListenPort, 9090);
         EXPECT_EQ(c.KV.Stores.size(), 2u);
       },
       {},
       {"env-pass", "m0ngo", "file-pass"}},
      {"stores given through the environment",
       R"({"secret_probe": 1,
           "security": {"secret": "kv://envs/SEC"}})",
       {{"VORL_NORQ_KV_STORES", R"({"envs": {"type": "env", "config": {"prefix": "NORQTEST_"}}})"},
        {"NORQTEST_SEC", "s3cr3t"}},
       [](const KespConfig& c) { EXPECT_EQ(c.Security.Secret, "s3cr3t"); },
       {},
       {"s3cr3t"}},
      {"missing secret file is fatal",
       R"({"security": {"secret": "kv://files/absent.txt"}, )" + stores + "}",
       {},
       nullptr,
       {"Failed to resolve config: resolve KV references in config: "},
       {},
       true},
      {"required store that fails is fatal",
       R"({"kv": {"stores": {"aws": {"type": "aws_secrets_manager", "required": true}}}})",
       {},
       nullptr,
       {"Failed to resolve config: initialize KV registry: ", "aws: config is missing"},
       {},
       true},
      {"optional store that fails is skipped",
       R"({"security": {"secret": "kv://envs/SEC"}, "kv": {"stores": {
           "aws": {"type": "aws_secrets_manager", "required": false},
           "envs": {"type": "env", "config": {"prefix": "NORQTEST_"}}}}})",
       {{"NORQTEST_SEC", "ok"}},
       [](const KespConfig& c) { EXPECT_EQ(c.Security.Secret, "ok"); }},
  };

  for (const LoadCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Without this, a message of an earlier entry could satisfy or break the log checks of the
    // current one.
    lines_.clear();
    exit_status_.reset();
    for (const auto& [k, v] : tc.env) SetEnv(k, v);
    const auto path = dir_ / "case.conf";
    WriteAll(path, tc.file);
    // A fatal load publishes nothing, so the record is emptied here to keep an earlier entry's
    // values from staying in the snapshot.
    SetGlobal([](KespConfig* c) { *c = KespConfig{}; });

    LoadConfig(path.string());

    if (tc.fatal) {
      EXPECT_EQ(exit_status_, std::optional<int>(1));
    } else {
      EXPECT_FALSE(exit_status_) << Log();
      // The masked-value entry is not fatal and has no check either, so an empty function must be
      // skipped here.
      if (tc.check) tc.check(GetConfig());
    }
    // Texts are found as substrings of the log as written, where quotes inside a message are
    // escaped. This is why the entries above spell \"nine\" with its backslashes.
    for (const auto& want : tc.log)
      EXPECT_NE(Log().find(want), std::string::npos) << want << "\n" << Log();
    for (const auto& unwanted : tc.no_log)
      EXPECT_EQ(Log().find(unwanted), std::string::npos) << unwanted << "\n" << Log();
    // All entries run within one test, so a variable left set, OMITCONFIGFILE for one, would
    // change the loads that follow.
    for (const auto& [k, v] : tc.env) ::unsetenv(k.c_str());
  }
}

// Turns a whole record into text, so two records can be compared without naming their fields. An
// error converts to true, so EXPECT_FALSE means that encoding worked.
std::string Encode(const KespConfig& c) {
  std::string out;
  EXPECT_FALSE(encoding::json::Marshal(c, &out));
  return out;
}

TEST_F(ConfigTest, ResolvingChangesOnlyTheReferencedTexts) {
  // The value holds <, > and &, which Go's JSON encoding writes as escapes; it has to come back
  // unchanged after being put into the JSON text and decoded.
  SetEnv("NORQTEST_PW", "<resolved&>");
  KespConfig c = GetDefaultConfig();
  // A filled list and map show that containers also survive encoding and decoding.
  c.AggregatesIgnoreTags = {"a", "b"};
  c.Storage.Hosts.Items()["h"] = "1";
  ASSERT_FALSE(
      c.KV.Stores.Decode(R"({"envs": {"type": "env", "config": {"prefix": "NORQTEST_"}}})"));
  // Copied once the stores are in place and before the reference is set, so the two records differ
  // in the password alone.
  KespConfig want = c;
  c.Storage.Password = "kv://envs/PW";
  want.Storage.Password = "<resolved&>";

  ASSERT_FALSE(resolveKVReferences(base::Background(), &c));
  EXPECT_EQ(Encode(c), Encode(want));
}

TEST_F(ConfigTest, ResolvingWithoutStoresOrReferencesIsANoOp) {
  KespConfig c = GetDefaultConfig();
  // A single slash after "kv:" does not make a reference, so the missing stores are no error and
  // the text stays as it is.
  c.Storage.Password = "kv:/not-a-reference";
  const std::string before = Encode(c);
  ASSERT_FALSE(resolveKVReferences(base::Background(), &c));
  EXPECT_EQ(Encode(c), before);
}

}  // namespace
}  // namespace norq::config
