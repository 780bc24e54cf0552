// The Secrets Manager store against the stand-in, which checks the SigV4
// signature of every STS and Secrets Manager request and the session token
// of role and instance credentials.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cloud/crypto/crypto.h"
#include "kv/errors.h"
#include "kv/providers/aws/provider.h"
#include "testing_resolve.h"
#include "testing_standin.h"

namespace norq::cloud::testing {
namespace {

constexpr char kKey[] = "AKIDSTANDINSTATIC";
constexpr char kSecret[] = "standin/static/secret";
constexpr char kRole[] = "arn:aws:iam::123456789012:role/norq-reader";

// No credentials of the machine running the tests leak in: an empty home,
// no AWS variables.
class AWSStore : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so it is cleared before each test. The process
  // id in the path keeps test processes that run at the same time out of each other's home. The
  // .aws directory is made here because std::ofstream creates files but no directories.
  void SetUp() override {
    for (const char* v :
         {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_PROFILE",
          "AWS_WEB_IDENTITY_TOKEN_FILE", "AWS_ROLE_ARN", "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI",
          "AWS_CONTAINER_CREDENTIALS_FULL_URI", "AWS_CONFIG_FILE", "AWS_SHARED_CREDENTIALS_FILE"}) {
      unsetenv(v);
    }
    home_ = std::filesystem::temp_directory_path() / ("norq-aws-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(home_ / ".aws");
    // HOME has to be read before the next line replaces it. getenv returns null for an unset
    // variable and a std::string may not be built from null, hence the empty string in that case.
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
  }
  // Removing the tree keeps one test's profiles and cached tokens from reaching the next, which
  // uses the same path within one process.
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    std::filesystem::remove_all(home_);
  }
  // Replaces the whole file, as std::ofstream truncates by default. The stream is a temporary that
  // closes at the end of the statement, so the text is written out before a provider reads it.
  void WriteAWSFile(const char* name, const std::string& text) {
    std::ofstream(home_ / ".aws" / name) << text;
  }

  std::filesystem::path home_;
  std::string old_home_;
};

// Splices extra into the config object right after the secret key, so a non-empty extra must begin
// with a comma. The three closing braces end config, the aws store and the store list.
std::string StaticStore(const std::string& extra = "") {
  return std::string(
             R"({"aws":{"type":"aws_secrets_manager","required":true,"config":{"region":"eu-west-1",)") +
         R"("access_key_id":")" + kKey + R"(","secret_access_key":")" + kSecret + "\"" + extra +
         "}}}";
}

TEST_F(AWSStore, ResolvesReferencesWithEachKindOfCredentials) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  // The reader profile holds the long-term keys. The named-profile row uses it directly and
  // via-role uses it as the source for assuming kRole.
  WriteAWSFile("credentials", std::string("[reader]\naws_access_key_id = ") + kKey +
                                  "\naws_secret_access_key = " + kSecret + "\n");
  std::ofstream(home_ / "process-output")
      << R"({"Version": 1, "AccessKeyId": ")" << kKey << R"(", "SecretAccessKey": ")" << kSecret
      << R"(", "Expiration": "2999-01-01T00:00:00Z"})";
  // The credentials file names a section [reader], while config needs the word profile before the
  // name. process-role chains two steps: via-process runs cat on the file written above, and the
  // keys it prints are then used to assume kRole. The single quotes keep a temporary path with
  // spaces one argument.
  WriteAWSFile("config", std::string("[profile via-role]\nrole_arn = ") + kRole +
                             "\nsource_profile = reader\nexternal_id = norq-external\n" +
                             "[profile via-process]\ncredential_process = cat '" +
                             (home_ / "process-output").string() + "'\n" +
                             "[profile process-role]\nrole_arn = " + kRole +
                             "\nsource_profile = via-process\nexternal_id = norq-external\n");
  // Text around an inline reference is kept, so pw=$kv{aws:app/db#password}; becomes pw=s3cr3t;.
  // The role rows read role-only, which the static keys alone cannot read (see
  // ClassifiesTheServicesAnswers), so a right value proves that the role was assumed. The binary
  // row gives its length of 4 because the value starts with a NUL, at which a plain C string would
  // end.
  struct Case {
    const char* name;
    std::string stores;
    std::string reference;
    std::string want;
  } cases[] = {
      {"static keys, inline reference", StaticStore(), "pw=$kv{aws:app/db#password};",
       "pw=s3cr3t;"},
      {"static keys, whole value", StaticStore(), "kv://aws/app/db#user", "norq"},
      {"ARN of the store's region", StaticStore(),
       "kv://aws/arn:aws:secretsmanager:eu-west-1:123456789012:secret:app/db#password", "s3cr3t"},
      {"version stage", StaticStore(R"(,"version_stage":"AWSPREVIOUS")"),
       "kv://aws/app/db#password", "old"},
      {"binary secret, trimmed", StaticStore(R"(,"trim_trailing_newline":true)"), "kv://aws/binary",
       std::string("\0bin", 4)},
      {"assumed role",
       StaticStore(std::string(R"(,"role_arn":")") + kRole + R"(","external_id":"norq-external")"),
       "kv://aws/role-only#password", "s3cr3t"},
      {"named profile",
       R"({"aws":{"type":"aws_secrets_manager","required":true,"config":{"region":"eu-west-1","profile":"reader"}}})",
       "kv://aws/app/db#password", "s3cr3t"},
      {"profile assuming a role",
       R"({"aws":{"type":"aws_secrets_manager","required":true,"config":{"region":"eu-west-1","profile":"via-role"}}})",
       "kv://aws/role-only#password", "s3cr3t"},
      {"credential_process profile",
       R"({"aws":{"type":"aws_secrets_manager","required":true,"config":{"region":"eu-west-1","profile":"via-process"}}})",
       "kv://aws/app/db#password", "s3cr3t"},
      {"role assumed with credential_process keys",
       R"({"aws":{"type":"aws_secrets_manager","required":true,"config":{"region":"eu-west-1","profile":"process-role"}}})",
       "kv://aws/role-only#password", "s3cr3t"},
      {"instance metadata (default chain)",
       R"({"aws":{"type":"aws_secrets_manager","required":true,"config":{"region":"eu-west-1"}}})",
       "kv://aws/app/db#password", "s3cr3t"},
  };
  // out is new for each row, so a value left by an earlier row cannot satisfy a later one, and
  // EXPECT lets the remaining rows run after a failure.
  for (const Case& c : cases) {
    std::string out;
    base::Error err = ResolveReference(c.stores, c.reference, &out);
    EXPECT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(out, c.want) << c.name;
  }
  // Three rows assume a role (external_id in the store, via-role, process-role) and one falls back
  // to instance metadata. The counts are lower bounds, so a row may add more than one.
  EXPECT_GE(standin.Count("ASIAROLE"), 3);
  EXPECT_GE(standin.Count("ASIAIMDS"), 1);
}

TEST_F(AWSStore, WebIdentityFromTheEnvironment) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  ScopedEnv file("AWS_WEB_IDENTITY_TOKEN_FILE", standin.File("aws-web-identity-token"));
  ScopedEnv role("AWS_ROLE_ARN", kRole);
  std::string out;
  ASSERT_FALSE(ResolveReference(
      R"({"aws":{"type":"aws_secrets_manager","required":true,"config":{"region":"eu-west-1"}}})",
      "kv://aws/role-only#user", &out));
  EXPECT_EQ(out, "norq");
}

// Takes the bare config object, without the store name and type that ResolveReference needs. Init
// has to come between the factory and the read; the first error of the three steps is returned as
// it is, so callers can test its type with base::As.
base::Error Get(const std::string& settings, const std::string& key, std::string* out) {
  std::shared_ptr<kv::Provider> p;
  if (auto err = kv::providers::aws::NewFactory()(settings, &p)) return err;
  if (auto err = kv::As<kv::Initializer>(p)->Init(base::Background())) return err;
  return p->Get(base::Background(), key, out);
}

// An SSO profile exchanges the sign-in's cached token for role
// credentials; an expired or refused token is a clear error without it.
TEST_F(AWSStore, SSOProfile) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  WriteAWSFile("config",
               "[sso-session corp]\nsso_start_url = https://corp.example/start\n"
               "sso_region = eu-west-1\n"
               "[profile via-sso]\nsso_session = corp\nsso_account_id = 123456789012\n"
               "sso_role_name = norq-reader\n"
               "[profile legacy-sso]\nsso_start_url = https://legacy.example/start\n"
               "sso_region = eu-west-1\nsso_account_id = 123456789012\n"
               "sso_role_name = norq-reader\n");
  std::filesystem::create_directories(home_ / ".aws/sso/cache");
  // The cache file is named by the hex SHA-1 of a key: the session name for a profile with
  // sso_session, the start URL for one that carries the URL itself. Writing the same key again
  // replaces the token, which the later steps use.
  auto write_token = [&](const std::string& key, const std::string& token,
                         const std::string& expires) {
    std::ofstream(home_ / ".aws/sso/cache" / (crypto::Hex(crypto::Sha1(key)) + ".json"))
        << R"({"accessToken":")" << token << R"(","expiresAt":")" << expires << "\"}";
  };
  auto store = [](const char* profile) {
    return std::string(
               R"({"aws":{"type":"aws_secrets_manager","required":true,"config":{"region":"eu-west-1","profile":")") +
           profile + "\"}}}";
  };
  write_token("corp", "sso-standin-access-token", "2999-01-01T00:00:00Z");
  write_token("https://legacy.example/start", "sso-standin-access-token", "2999-01-01T00:00:00Z");
  std::string out;
  for (const char* profile : {"via-sso", "legacy-sso"}) {
    base::Error err = ResolveReference(store(profile), "kv://aws/role-only#password", &out);
    EXPECT_FALSE(err) << profile << ": " << err.Message();
    EXPECT_EQ(out, "s3cr3t") << profile;
  }
  EXPECT_EQ(standin.Count("ASIASSO"), 2);

  // The date is still far ahead, so the failure has to come from the service refusing the token,
  // which the 401 below confirms.
  write_token("corp", "sso-revoked-token", "2999-01-01T00:00:00Z");
  base::Error err = Get(R"({"region":"eu-west-1","profile":"via-sso"})", "app/db", &out);
  ASSERT_NE(base::As<kv::StoreUnavailableError>(err), nullptr) << err.Message();
  EXPECT_NE(err.Message().find("GetRoleCredentials, https response error StatusCode: 401"),
            std::string::npos)
      << err.Message();
  EXPECT_NE(err.Message().find("UnauthorizedException"), std::string::npos) << err.Message();
  EXPECT_EQ(err.Message().find("sso-revoked-token"), std::string::npos);

  // Here the token is the accepted one again and only its date has passed, so the expiry alone
  // causes the error.
  write_token("corp", "sso-standin-access-token", "2020-01-01T00:00:00Z");
  err = Get(R"({"region":"eu-west-1","profile":"via-sso"})", "app/db", &out);
  EXPECT_NE(err.Message().find("SSO: the SSO session has expired; sign in again"),
            std::string::npos)
      << err.Message();
}

TEST_F(AWSStore, ClassifiesTheServicesAnswers) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  // The text must end in exactly one closing brace: the last call of this test cuts that character
  // off and appends a role_arn member with a brace of its own.
  const std::string settings = std::string(R"({"region":"eu-west-1","access_key_id":")") + kKey +
                               R"(","secret_access_key":")" + kSecret + "\"}";
  std::string out;
  base::Error err = Get(settings, "absent", &out);
  ASSERT_NE(base::As<kv::KeyNotFoundError>(err), nullptr) << err.Message();
  err = Get(settings, "bad-param", &out);
  EXPECT_EQ(err.Message().rfind(
                "aws: invalid secret request for \"bad-param\": operation error Secrets Manager: "
                "GetSecretValue, https response error StatusCode: 400, RequestID: sm-req-1, "
                "InvalidParameterException",
                0),
            0u)
      << err.Message();
  // Throttling and a refused read both count as an unavailable store, not as a missing key.
  for (const char* key : {"throttled", "role-only"}) {
    err = Get(settings, key, &out);
    EXPECT_NE(base::As<kv::StoreUnavailableError>(err), nullptr) << err.Message();
  }
  // A wrong secret key fails the stand-in's signature check; the secret
  // key never shows in the error.
  err = Get(
      R"({"region":"eu-west-1","access_key_id":"AKIDSTANDINSTATIC","secret_access_key":"wrong-secret-key"})",
      "app/db", &out);
  ASSERT_NE(base::As<kv::StoreUnavailableError>(err), nullptr);
  EXPECT_NE(err.Message().find("InvalidSignatureException"), std::string::npos) << err.Message();
  EXPECT_EQ(err.Message().find("wrong-secret-key"), std::string::npos);
  // A role the base credentials may not assume.
  err = Get(settings.substr(0, settings.size() - 1) + R"(,"role_arn":"arn:aws:iam::1:role/other"})",
            "app/db", &out);
  ASSERT_NE(base::As<kv::StoreUnavailableError>(err), nullptr);
  EXPECT_NE(err.Message().find("AccessDenied"), std::string::npos) << err.Message();
}

// The scratch home has no config file, so the profile cannot be found and no service is needed.
TEST_F(AWSStore, MissingNamedProfileFailsInit) {
  std::string out;
  EXPECT_EQ(Get(R"({"region":"eu-west-1","profile":"nosuch"})", "k", &out).Message(),
            "aws: load SDK config: failed to get shared config profile, nosuch");
}

}  // namespace
}  // namespace norq::cloud::testing
