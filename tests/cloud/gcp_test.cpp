// The Secret Manager store against the stand-in's token, STS, IAM
// credentials and Secret Manager endpoints, with each kind of credentials.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kv/errors.h"
#include "kv/providers/gcp/provider.h"
#include "testing_resolve.h"
#include "testing_standin.h"

namespace norq::cloud::testing {
namespace {

constexpr char kServiceAccount[] = "reader@norq-test.iam.gserviceaccount.com";

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Quotes s as a JSON string so that a whole credentials document can be the value of
// credentials_json. The text {"a":1} becomes "{\"a\":1}". Quotes, backslashes and newlines are
// escaped and other characters are copied, so s must hold no other control characters.
std::string JSONString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // The backslash goes out first and the character itself follows at the end of the loop. A
    // newline skips that last step, since JSON allows no raw newline in a string.
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out + "\"";
}

// settings continues the config object after project_id, so it is either empty or starts with a
// comma. The store is called g in references.
std::string Store(const std::string& settings) {
  return R"({"g":{"type":"gcp_secret_manager","required":true,"config":{"project_id":"norq-test")" +
         settings + "}}}";
}

// No application default credentials of the machine leak in.
class GCPStore : public ::testing::Test {
 protected:
  // Default credentials can come from the first variable or from a gcloud file under HOME, so both
  // are taken away. The process id keeps test processes that run side by side in separate
  // directories.
  void SetUp() override {
    unsetenv("GOOGLE_APPLICATION_CREDENTIALS");
    unsetenv("GCE_METADATA_HOST");
    home_ = std::filesystem::temp_directory_path() / ("norq-gcp-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(home_);
    // Read before HOME is replaced; null, for an unset variable, becomes the empty string.
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    std::filesystem::remove_all(home_);
  }
  std::filesystem::path home_;
  std::string old_home_;
};

TEST_F(GCPStore, ResolvesReferencesWithEachKindOfCredentials) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  const std::string sa = standin.File("gcp-sa.json");
  // The first row keeps the stored newline, key-v2\n. The second trims it and resolves two
  // references in one text, with the plus sign as plain text: key-v1+key-v2. The no-crc row shows
  // that a payload without a checksum is accepted, while ChecksThePayloadAndClassifiesFailures
  // shows that a wrong one is not. The last row has no settings beyond the project and so falls
  // through to the metadata server.
  struct Case {
    const char* name;
    std::string settings;
    std::string reference;
    std::string want;
  } cases[] = {
      {"service account file",
       R"(,"credentials_type":"service_account","credentials_file":")" + sa + "\"",
       "kv://g/api-key", "key-v2\n"},
      {"pinned version, trimmed, over rest",
       R"(,"credentials_type":"service_account","trim_trailing_newline":true,"transport":"rest","credentials_file":")" +
           sa + "\"",
       "$kv{g:api-key/versions/1}+$kv{g:api-key}", "key-v1+key-v2"},
      {"JSON member of a secret",
       R"(,"credentials_type":"service_account","credentials_file":")" + sa + "\"",
       "kv://g/json#password", "g00gle"},
      {"authorized user document",
       R"(,"credentials_type":"authorized_user","credentials_json":)" +
           JSONString(ReadFile(standin.File("gcp-user.json"))),
       "kv://g/api-key/versions/1", "key-v1"},
      {"external account with impersonation",
       R"(,"credentials_type":"external_account","credentials_file":")" +
           standin.File("gcp-external.json") + "\"",
       "kv://g/api-key/versions/1", "key-v1"},
      {"impersonation of a service account",
       R"(,"credentials_type":"service_account","credentials_file":")" + sa +
           R"(","impersonate_service_account":")" + kServiceAccount +
           R"(","impersonate_delegates":["mid@norq-test.iam.gserviceaccount.com"])",
       "kv://g/api-key/versions/1", "key-v1"},
      {"regional secret",
       R"(,"location":"europe-west1","credentials_type":"service_account","credentials_file":")" +
           sa + "\"",
       "kv://g/api-key/versions/1", "key-v1"},
      {"payload without a checksum",
       R"(,"credentials_type":"service_account","credentials_file":")" + sa + "\"", "kv://g/no-crc",
       "unchecked"},
      {"metadata server (application default credentials)", "", "kv://g/api-key/versions/1",
       "key-v1"},
  };
  for (const Case& c : cases) {
    std::string out;
    base::Error err = ResolveReference(Store(c.settings), c.reference, &out);
    EXPECT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(out, c.want) << c.name;
  }
  // Two rows impersonate a service account, the external account and the one that names
  // kServiceAccount, and the external account also needs a token exchange. Lower bounds leave room
  // for further requests with the same tokens.
  EXPECT_GE(standin.Count("ya29.imp"), 2);
  EXPECT_GE(standin.Count("ya29.sts"), 1);
}

// An external account whose source is AWS: the stand-in's token exchange
// checks the signature of the GetCallerIdentity request it receives, made
// with instance-metadata (IMDSv2) or environment credentials.
TEST_F(GCPStore, ExternalAccountWithAWSSource) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  // The fixture clears just the Google variables. AWS keys left in the environment would be used
  // in place of instance metadata and break the exact counts below.
  for (const char* v : {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN",
                        "AWS_REGION", "AWS_DEFAULT_REGION"}) {
    unsetenv(v);
  }
  const std::string store = Store(R"(,"credentials_type":"external_account","credentials_file":")" +
                                  standin.File("gcp-external-aws.json") + "\"");
  std::string out;
  base::Error err = ResolveReference(store, "kv://g/api-key/versions/1", &out);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(out, "key-v1");
  EXPECT_EQ(standin.Count("ASIAIMDS"), 1);
  EXPECT_EQ(standin.Count("gcp-aws-subject"), 1);
  {
    // With keys in the environment the metadata count stays at 1 while the exchanges rise to 2, so
    // the new request was signed with these keys. The inner block ends their lifetime before the
    // next set is made.
    ScopedEnv region("AWS_REGION", "eu-west-1");
    ScopedEnv id("AWS_ACCESS_KEY_ID", "AKIDSTANDINSTATIC");
    ScopedEnv key("AWS_SECRET_ACCESS_KEY", "standin/static/secret");
    err = ResolveReference(store, "kv://g/api-key/versions/1", &out);
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(standin.Count("ASIAIMDS"), 1);
    EXPECT_EQ(standin.Count("gcp-aws-subject"), 2);
  }
  // The key id is the right one and only the secret differs, so the exchange can fail on nothing
  // but the signature.
  ScopedEnv region("AWS_REGION", "eu-west-1");
  ScopedEnv id("AWS_ACCESS_KEY_ID", "AKIDSTANDINSTATIC");
  ScopedEnv key("AWS_SECRET_ACCESS_KEY", "not-the-aws-secret");
  err = ResolveReference(store, "kv://g/api-key/versions/1", &out);
  EXPECT_NE(err.Message().find("signature mismatch"), std::string::npos) << err.Message();
  EXPECT_EQ(err.Message().find("not-the-aws-secret"), std::string::npos);
}

// Runs the provider's whole life in order: factory, Init, read, Close. Close also runs after a
// failed read, and its own failure is recorded without hiding the read's error. If the factory or
// Init fails, the function returns before Close.
base::Error Get(const std::string& settings, const std::string& key, std::string* out) {
  std::shared_ptr<kv::Provider> p;
  if (auto err = kv::providers::gcp::NewFactory()(settings, &p)) return err;
  if (auto err = kv::As<kv::Initializer>(p)->Init(base::Background())) return err;
  base::Error err = p->Get(base::Background(), key, out);
  EXPECT_FALSE(kv::As<kv::Closer>(p)->Close(base::Background()));
  return err;
}

TEST_F(GCPStore, ChecksThePayloadAndClassifiesFailures) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  // Ends in a single brace, which the impersonation call at the end cuts off to append one more
  // member.
  const std::string settings =
      R"({"project_id":"norq-test","credentials_type":"service_account","credentials_file":")" +
      standin.File("gcp-sa.json") + "\"}";
  std::string out;
  base::Error err = Get(settings, "bad-crc", &out);
  ASSERT_NE(base::As<kv::StoreUnavailableError>(err), nullptr) << err.Message();
  EXPECT_EQ(base::As<kv::StoreUnavailableError>(err)->Err.Message(),
            "gcp: payload checksum mismatch");
  // A payload that fails its checksum must not reach the caller. This holds as a check because no
  // earlier read in the test has filled out.
  EXPECT_TRUE(out.empty());
  err = Get(settings, "gone", &out);
  EXPECT_NE(base::As<kv::KeyNotFoundError>(err), nullptr) << err.Message();
  EXPECT_EQ(Get(settings, "destroyed", &out).Message(),
            "gcp: secret version disabled or destroyed for \"destroyed\": rpc error: code = "
            "FailedPrecondition desc = "
            "Secret Version is in DESTROYED state.");
  EXPECT_EQ(Get(settings, "bad-arg", &out).Message(),
            "gcp: invalid secret request for \"bad-arg\": rpc error: code = InvalidArgument desc = "
            "invalid version");
  // A refused permission and an unreachable service are both reported as an unavailable store.
  for (const char* key : {"denied", "unavailable"}) {
    err = Get(settings, key, &out);
    EXPECT_NE(base::As<kv::StoreUnavailableError>(err), nullptr) << err.Message();
  }
  // Impersonation of an account the caller may not use.
  err = Get(settings.substr(0, settings.size() - 1) +
                R"(,"impersonate_service_account":"other@x.iam.gserviceaccount.com"})",
            "api-key", &out);
  ASSERT_NE(base::As<kv::StoreUnavailableError>(err), nullptr) << err.Message();
  EXPECT_NE(err.Message().find("PERMISSION_DENIED"), std::string::npos) << err.Message();
}

TEST_F(GCPStore, WithoutAnyCredentialsInitFailsClearly) {
  // No stand-in: no credentials file and no metadata server answer.
  std::string out;
  // The whole text is compared, so the advice on setting up credentials is part of what the store
  // promises.
  EXPECT_EQ(
      Get(R"({"project_id":"p"})", "k", &out).Message(),
      "gcp: create client: google: could not find default credentials. See "
      "https://cloud.google.com/docs/authentication/external/set-up-adc for more information");
  // credentials_json holds a document as an escaped string. Its type is authorized_user but the
  // settings declare service_account, and the mismatch is found while the client is created.
  EXPECT_EQ(
      Get(R"({"project_id":"p","credentials_type":"service_account","credentials_json":"{\"type\":\"authorized_user\"}"})",
          "k", &out)
          .Message(),
      "gcp: create client: google: credentials type \"authorized_user\" does not match the "
      "declared "
      "\"service_account\"");
}

}  // namespace
}  // namespace norq::cloud::testing
