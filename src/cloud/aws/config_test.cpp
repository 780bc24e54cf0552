// How the configuration loader picks credentials from the environment and
// the shared files; fetching them is tested against a stand-in under
// tests/cloud.
#include "cloud/aws/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cloud/aws/shared_config.h"

namespace norq::cloud::aws {
namespace {

// Gives each test a directory of its own shared files and an environment without AWS credentials,
// so that neither the real files nor the settings of the machine decide the outcome. The process
// id in the directory name keeps parallel runs apart. The profiles cover one usable key pair and
// many incomplete ones, which the tests select by name.
class LoadConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("norq-aws-config-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // Any of these left over from the shell or an earlier test would take part in the search and
    // change which source wins.
    for (const char* v : {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN",
                          "AWS_PROFILE", "AWS_WEB_IDENTITY_TOKEN_FILE", "AWS_ROLE_ARN"}) {
      unsetenv(v);
    }
    // Both paths must be redirected, since a profile may be found in either file.
    setenv("AWS_CONFIG_FILE", (dir_ / "config").c_str(), 1);
    setenv("AWS_SHARED_CREDENTIALS_FILE", (dir_ / "credentials").c_str(), 1);
    // Sections in this file carry the bare profile name, while the config file below writes
    // "profile" before every name but default.
    std::ofstream(dir_ / "credentials")
        << "[keys]\naws_access_key_id = AKIDFILE\naws_secret_access_key=secret\n"
        << "[half]\naws_access_key_id = AKIDHALF\n";
    // Most profiles here lack or contradict one setting. The session "corp" is referred to but
    // never defined, whereas "eu" exists.
    std::ofstream(dir_ / "config")
        << "# comment\n[default]\nregion = eu-west-1\n"
        << "[profile loop]\nrole_arn = arn:aws:iam::1:role/r\nsource_profile = loop\n"
        << "[profile sso]\nsso_session = corp\n"
        << "[sso-session eu]\nsso_start_url = https://eu.example/start\nsso_region = eu-west-1\n"
        << "[profile sso-norole]\nsso_session = eu\nsso_account_id = 123456789012\n"
        << "[profile sso-conflict]\nsso_session = eu\nsso_region = us-east-1\n"
        << "[profile sso-legacy]\nsso_start_url = https://x.example/start\nsso_region = eu-west-1\n"
        << "[profile norole]\nrole_arn = arn:aws:iam::1:role/r\n"
        << "[profile sso-badregion]\nsso_start_url = https://x.example/start\n"
        << "sso_region = evil.example/x?\nsso_account_id = 1\nsso_role_name = r\n";
  }
  // AWS_PROFILE is cleared here as well because a failed ASSERT leaves a test before its own
  // clean-up.
  void TearDown() override {
    unsetenv("AWS_CONFIG_FILE");
    unsetenv("AWS_SHARED_CREDENTIALS_FILE");
    unsetenv("AWS_PROFILE");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

// A fixed region keeps the region search out of the credential tests.
LoadOptions Options(const std::string& profile) {
  LoadOptions o;
  o.Region = "eu-west-1";
  o.Profile = profile;
  return o;
}

Credentials Retrieve(const Config& c) {
  Credentials out;
  // An Error is true when it holds a failure, so EXPECT_FALSE means success. The tests call this
  // only where static keys win, so nothing goes over the network.
  EXPECT_FALSE(c.Credentials->Retrieve(base::Background(), &out));
  return out;
}

TEST_F(LoadConfigTest, PicksTheFirstSourceThatApplies) {
  Config c;
  ASSERT_FALSE(LoadConfig(Options("keys"), &c));
  EXPECT_EQ(Retrieve(c).AccessKeyID, "AKIDFILE");

  setenv("AWS_ACCESS_KEY_ID", "AKIDENV", 1);
  setenv("AWS_SECRET_ACCESS_KEY", "envsecret", 1);
  // With no profile in the options, the environment is asked before the shared files.
  ASSERT_FALSE(LoadConfig(Options(""), &c));
  EXPECT_EQ(Retrieve(c).AccessKeyID, "AKIDENV");
  // A named profile wins over the environment.
  ASSERT_FALSE(LoadConfig(Options("keys"), &c));
  EXPECT_EQ(Retrieve(c).AccessKeyID, "AKIDFILE");
  // Removing the id is enough, because the environment counts only when both id and secret are
  // set.
  unsetenv("AWS_ACCESS_KEY_ID");

  setenv("AWS_PROFILE", "keys", 1);
  // The same profile as before, now reached through AWS_PROFILE once the environment keys no
  // longer apply.
  ASSERT_FALSE(LoadConfig(Options(""), &c));
  EXPECT_EQ(Retrieve(c).AccessKeyID, "AKIDFILE");
}

// Each profile must fail while loading, with its exact text, instead of at the first request. In
// the "loop" case the profile names itself as source, so its role is dropped on the second pass,
// and as it has no keys the error is "holds no credentials". The name "nosuch" is tried both as an
// option and through AWS_PROFILE.
TEST_F(LoadConfigTest, UnusableProfilesFailTheLoad) {
  struct Case {
    const char* profile;
    const char* env_profile;
    const char* message;
  } cases[] = {
      {"nosuch", "", "failed to get shared config profile, nosuch"},
      {"", "nosuch", "failed to get shared config profile, nosuch"},
      {"half", "", R"(profile "half": aws_access_key_id without aws_secret_access_key)"},
      {"loop", "", R"(profile "loop" holds no credentials)"},
      {"sso", "", R"(profile "sso": sso-session "corp" does not exist)"},
      {"sso-norole", "", R"(profile "sso-norole": SSO profile without sso_role_name)"},
      {"sso-conflict", "",
       R"(profile "sso-conflict": sso_region differs from that of sso-session "eu")"},
      {"sso-legacy", "", R"(profile "sso-legacy": SSO profile without sso_account_id)"},
      {"norole", "", R"(profile "norole": role_arn needs source_profile or credential_source)"},
      {"sso-badregion", "",
       R"(profile "sso-badregion": invalid AWS region "evil.example/x?": a region holds only )"
       "letters, digits and hyphens"},
  };
  for (const Case& c : cases) {
    // An empty name must leave the variable unset.
    if (*c.env_profile) setenv("AWS_PROFILE", c.env_profile, 1);
    Config cfg;
    EXPECT_EQ(LoadConfig(Options(c.profile), &cfg).Message(), c.message) << c.profile;
    // Cleared in each round so that the next case starts without it.
    unsetenv("AWS_PROFILE");
  }
}

TEST(ParseINI, SectionsKeysAndComments) {
  // One input covers the rules: a key before any section is dropped, key names are lower-cased,
  // blanks around names and values are trimmed while the one inside "v w" stays, and comments and
  // lines without "=" are skipped.
  auto ini = ParseINI("orphan = 1\n[a]\n Key = v w \n; c\n#c\n[ b ]\nx=1\nbad line\n");
  EXPECT_EQ(ini.size(), 2u);
  EXPECT_EQ(ini["a"]["key"], "v w");
  EXPECT_EQ(ini["b"]["x"], "1");
}

TEST_F(LoadConfigTest, RegionComesFromTheOptionsTheEnvironmentOrTheProfile) {
  // Appends, so the profiles written by SetUp stay in place.
  std::ofstream(dir_ / "config", std::ios::app) << "[profile far]\nregion = ap-south-2\n";
  // A null pointer means the variable is unset. The rows go down the order of precedence, each
  // leaving out a source that won before it.
  struct Case {
    const char* given;
    const char* aws_region;
    const char* aws_default_region;
    const char* profile;
    const char* want;
  } cases[] = {
      {"us-west-2", "eu-north-1", nullptr, "", "us-west-2"},
      {"", "eu-north-1", "ca-central-1", "", "eu-north-1"},
      {"", nullptr, "ca-central-1", "", "ca-central-1"},
      {"", nullptr, nullptr, "", "eu-west-1"},
      {"", nullptr, nullptr, "far", "ap-south-2"},
      {"", nullptr, nullptr, "keys", ""},
  };
  for (const Case& tc : cases) {
    tc.aws_region ? setenv("AWS_REGION", tc.aws_region, 1) : unsetenv("AWS_REGION");
    tc.aws_default_region ? setenv("AWS_DEFAULT_REGION", tc.aws_default_region, 1)
                          : unsetenv("AWS_DEFAULT_REGION");
    // Keys in the environment settle the credentials, so the profile matters only for the region.
    setenv("AWS_ACCESS_KEY_ID", "AKIDENV", 1);
    setenv("AWS_SECRET_ACCESS_KEY", "envsecret", 1);
    LoadOptions o;
    o.Region = tc.given;
    if (*tc.profile) setenv("AWS_PROFILE", tc.profile, 1);
    Config c;
    ASSERT_FALSE(LoadConfig(o, &c));
    // The "keys" profile sets no region, so the last row gets an empty one and the load still
    // succeeds.
    EXPECT_EQ(c.Region, tc.want) << tc.given << "/" << tc.profile;
    unsetenv("AWS_PROFILE");
  }
  // SetUp does not clear the region variables, so they must be removed here or later tests would
  // see them.
  unsetenv("AWS_REGION");
  unsetenv("AWS_DEFAULT_REGION");
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
}

// A region ends up in the endpoint's host name: one that is not a region's
// name fails the load, wherever it came from.
TEST_F(LoadConfigTest, RegionThatIsNoRegionNameFailsTheLoad) {
  std::ofstream(dir_ / "config", std::ios::app) << "[profile odd]\nregion = x.attacker.example:\n";
  setenv("AWS_ACCESS_KEY_ID", "AKIDENV", 1);
  setenv("AWS_SECRET_ACCESS_KEY", "envsecret", 1);
  // The bad names arrive through the options, the environment and a profile, since all three pass
  // the same check.
  struct Case {
    const char* given;
    const char* aws_region;
    const char* profile;
    const char* region;  // as the error names it
  } cases[] = {
      {"eu-west-1.attacker.example/", nullptr, "", "eu-west-1.attacker.example/"},
      {"", "a@b", "", "a@b"},
      {"", nullptr, "odd", "x.attacker.example:"},
      {"eu west 1", nullptr, "", "eu west 1"},
  };
  for (const Case& tc : cases) {
    tc.aws_region ? setenv("AWS_REGION", tc.aws_region, 1) : unsetenv("AWS_REGION");
    if (*tc.profile) setenv("AWS_PROFILE", tc.profile, 1);
    LoadOptions o;
    o.Region = tc.given;
    Config c;
    // The message quotes the region as it was given, which shows the user which setting to look
    // for.
    EXPECT_EQ(LoadConfig(o, &c).Message(),
              "invalid AWS region \"" + std::string(tc.region) +
                  "\": a region holds only letters, digits and hyphens");
    unsetenv("AWS_PROFILE");
  }
  unsetenv("AWS_REGION");
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
}

// Counts how often a cache goes back to its source. With a margin of 5 minutes, credentials that
// live an hour are fetched once, while those that live 4 minutes are already inside the margin and
// are fetched on every call.
TEST(CredentialsCache, KeepsCredentialsUntilShortlyBeforeExpiry) {
  class Source final : public CredentialsProvider {
   public:
    int calls = 0;
    // Read at each fetch, so the test can change the lifetime between calls.
    base::Duration life;
    base::Error Retrieve(const base::Context&, Credentials* out) override {
      ++calls;
      *out = {"AKID" + std::to_string(calls), "s", "", "test", true, base::Time::Now().Add(life)};
      return base::Error();
    }
  };
  auto src = std::make_shared<Source>();
  CredentialsCache cache(src, base::kMinute * 5);
  Credentials c;
  src->life = base::kHour;
  ASSERT_FALSE(cache.Retrieve(base::Background(), &c));
  ASSERT_FALSE(cache.Retrieve(base::Background(), &c));
  EXPECT_EQ(src->calls, 1);
  // A second cache starts empty but shares the source, whose counter already stands at 1.
  CredentialsCache short_lived(src, base::kMinute * 5);
  src->life = base::kMinute * 4;
  ASSERT_FALSE(short_lived.Retrieve(base::Background(), &c));
  ASSERT_FALSE(short_lived.Retrieve(base::Background(), &c));
  // One fetch from the first cache plus two from the second.
  EXPECT_EQ(src->calls, 3);
}

}  // namespace
}  // namespace norq::cloud::aws
