// Settings checks, key checks and answer handling of the Secrets Manager
// store, the latter against a fake client; the signed requests themselves
// are tested against a stand-in service under tests/cloud.
#include "kv/providers/aws/provider.h"

#include <gtest/gtest.h>

#include "cloud/aws/api_error.h"
#include "kv/errors.h"

namespace norq::kv::providers::aws {
namespace {

// Goes through the real factory, so the settings meet the same checks as in use, then casts back
// to the concrete type to reach Set, SetClient and validateSecretKey. When the factory refuses, p
// stays null and so does *out. Init is not called; a test that needs a client sets a fake one.
base::Error Make(const std::string& settings, std::shared_ptr<awsProvider>* out) {
  std::shared_ptr<Provider> p;
  base::Error err = NewFactory()(settings, &p);
  *out = std::dynamic_pointer_cast<awsProvider>(p);
  return err;
}

// The checks stop at the first fault, so a row must pass those that come before the one it aims
// at. That is why the rows after {} name a region, and why the profile row gives both halves of
// the key pair.
TEST(AWSFactory, RefusesBadSettings) {
  struct Case {
    const char* settings;
    const char* message;
  } cases[] = {
      {"", "aws: config is missing"},
      {R"({"region":5})",
       "aws: invalid config: json: cannot unmarshal number into Go struct field Config.region of "
       "type string"},
      {"{}", "aws: region is required"},
      {R"({"region":"eu-west-1","secret_access_key":"s"})",
       "aws: access_key_id and secret_access_key must be set together"},
      {R"({"region":"eu-west-1","session_token":"t"})",
       "aws: session_token set without access_key_id/secret_access_key"},
      {R"({"region":"eu-west-1","profile":"p","access_key_id":"a","secret_access_key":"s"})",
       "aws: profile and static access keys are mutually exclusive"},
      {R"({"region":"eu-west-1","external_id":"x"})", "aws: external_id set without role_arn"},
      {R"({"region":"eu-west-1","role_session_name":"x"})",
       "aws: role_session_name set without role_arn"},
      {R"({"region":"eu-west-1","version_stage":"AWSCURRENT","version_id":"v"})",
       "aws: version_stage and version_id are mutually exclusive"},
      {R"({"region":"eu-west-1","endpoint":"ftp://host"})",
       R"(aws: invalid endpoint "ftp://host": want an http(s) URL)"},
      {R"({"region":"eu-west-1","endpoint":"https://"})",
       R"(aws: invalid endpoint "https://": want an http(s) URL)"},
      {R"({"region":"eu-west-1","endpoint":"localhost:4566"})",
       R"(aws: invalid endpoint "localhost:4566": want an http(s) URL)"},
      {R"({"region":"eu-west-1","endpoint":"http://h:x"})",
       R"(aws: invalid endpoint "http://h:x": parse "http://h:x": invalid port ":x" after host)"},
      {R"({"region":"eu-west-1","timeout":"5"})",
       R"(aws: invalid timeout "5": time: missing unit in duration "5")"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<awsProvider> p;
    EXPECT_EQ(Make(c.settings, &p).Message(), c.message) << c.settings;
  }
}

// REGION in capitals is accepted because the decoder matches member names without regard to case,
// and the unknown member is ignored. The time-out "-3s" parses but comes out as zero, the same as
// none at all.
TEST(AWSFactory, AcceptsAndParsesTimeout) {
  struct Case {
    const char* settings;
    base::Duration timeout;
  } cases[] = {
      {R"({"REGION":"eu-west-1","endpoint":"http://127.0.0.1:4566","timeout":"2s"})",
       base::kSecond * 2},
      {R"({"region":"eu-west-1","timeout":"-3s"})", base::Duration()},
      {R"({"region":"eu-west-1","role_arn":"arn:aws:iam::1:role/r","external_id":"x","unknown":1})",
       base::Duration()},
  };
  for (const Case& c : cases) {
    std::shared_ptr<awsProvider> p;
    ASSERT_FALSE(Make(c.settings, &p)) << c.settings;
    EXPECT_EQ(p->Timeout(), c.timeout) << c.settings;
    // The provider is neither a Standaloner nor an Unwrapper, so the search ends at its first step
    // with null. The store is therefore meant to be used inside a SecretStore.
    EXPECT_EQ(As<Standaloner>(p), nullptr);
  }
}

// Needs no client, since the key is judged by its text and the store's region alone. The refused
// ARNs fail at different checks: the region, the service and the number of sections. The ssm key
// has exactly five colons, so it passes the count and fails on its service.
TEST(AWSProvider, KeyChecks) {
  std::shared_ptr<awsProvider> p;
  ASSERT_FALSE(Make(R"({"region":"eu-west-1"})", &p));
  struct Case {
    const char* key;
    const char* message;  // "" accepted
  } cases[] = {
      {"", "aws: empty secret key"},
      {"prod/db", ""},
      {"arn:aws:secretsmanager:eu-west-1:123456789012:secret:prod/db-AbCdEf", ""},
      {"arn:aws:secretsmanager:us-east-1:123456789012:secret:x",
       R"(aws: key ARN region "us-east-1" does not match store region "eu-west-1")"},
      {"arn:aws:ssm:eu-west-1:123456789012:parameter/x",
       R"(aws: key "arn:aws:ssm:eu-west-1:123456789012:parameter/x" is not a secretsmanager ARN)"},
      {"arn:aws:secretsmanager",
       R"(aws: invalid ARN key "arn:aws:secretsmanager": arn: not enough sections)"},
  };
  for (const Case& c : cases) {
    base::Error err = p->validateSecretKey(c.key);
    EXPECT_EQ(err ? err.Message() : "", c.message) << c.key;
  }
}

// Stands in for the service: a read returns whatever answer and fail hold at that moment, so a
// test changes them between calls. The two writes succeed and record nothing.
class FakeSecretsManager final : public secretsManagerAPI {
 public:
  GetSecretValueOutput answer;
  base::Error fail;
  GetSecretValueInput seen;
  base::Error CreateSecret(const base::Context&, const std::string&, const std::string&) override {
    return base::Error();
  }
  base::Error GetSecretValue(const base::Context&, const GetSecretValueInput& in,
                             GetSecretValueOutput* out) override {
    // Keeps the last request, which shows the version fields Get chose. The answer is handed over
    // even when fail is set, so Get has to go by the error.
    seen = in;
    *out = answer;
    return fail;
  }
  base::Error PutSecretValue(const base::Context&, const std::string&,
                             const std::string&) override {
    return base::Error();
  }
};

// Builds the error the service would send. The code is the part that classify decides on; the
// other values are fillers.
base::Error ServiceError(const std::string& code) {
  return base::Error::From<cloud::aws::APIError>("Secrets Manager", "GetSecretValue", 400, "req-1",
                                                 code, "text");
}

TEST(AWSProvider, AnswersAndVersions) {
  std::shared_ptr<awsProvider> p;
  ASSERT_FALSE(Make(
      R"({"region":"eu-west-1","trim_trailing_newline":true,"version_stage":"AWSPREVIOUS"})", &p));
  auto fake = std::make_shared<FakeSecretsManager>();
  p->SetClient(fake);
  std::string out;
  // SecretString is still absent, so the value comes from the binary field. Of its two trailing
  // newlines one is removed.
  fake->answer.SecretBinary = std::string("abc\n\n", 5);
  ASSERT_FALSE(p->Get(base::Background(), "k", &out));
  EXPECT_EQ(out, "abc\n");
  EXPECT_EQ(fake->seen.VersionStage, "AWSPREVIOUS");
  EXPECT_EQ(fake->seen.VersionId, "");
  // SecretBinary is still set from the step before, so this also shows that SecretString takes
  // precedence. The carriage return stays, as just the final \n is cut.
  fake->answer.SecretString = "str\r\n";
  ASSERT_FALSE(p->Get(base::Background(), "k", &out));
  EXPECT_EQ(out, "str\r");
  // Clears both fields, which leaves a successful answer without a value.
  fake->answer = GetSecretValueOutput();
  base::Error err = p->Get(base::Background(), "k", &out);
  ASSERT_NE(base::As<StoreUnavailableError>(err), nullptr);
  EXPECT_EQ(base::As<StoreUnavailableError>(err)->Err.Message(),
            "aws: secret has neither SecretString nor SecretBinary");
}

// The pinned version serves two ends: reads must carry v1 in the request, and the Set at the end
// must be refused.
TEST(AWSProvider, ClassifiesServiceErrors) {
  std::shared_ptr<awsProvider> p;
  ASSERT_FALSE(Make(R"({"region":"eu-west-1","version_id":"v1"})", &p));
  auto fake = std::make_shared<FakeSecretsManager>();
  p->SetClient(fake);
  std::string out;
  fake->fail = ServiceError("ResourceNotFoundException");
  base::Error err = p->Get(base::Background(), "k", &out);
  EXPECT_EQ(fake->seen.VersionId, "v1");
  ASSERT_NE(base::As<KeyNotFoundError>(err), nullptr);
  EXPECT_EQ(base::As<KeyNotFoundError>(err)->KeyPath, "k");
  // These codes blame the request, so they must not look like a failing store. The service's error
  // stays wrapped and can still be found with Is.
  for (const char* code : {"InvalidParameterException", "InvalidRequestException"}) {
    fake->fail = ServiceError(code);
    err = p->Get(base::Background(), "k", &out);
    EXPECT_EQ(err.Message(), "aws: invalid secret request for \"k\": " + fake->fail.Message());
    EXPECT_TRUE(base::Is(err, fake->fail));
  }
  // One service error with a code that classify does not list, and one error that is no service
  // answer at all; both end in its last case.
  for (base::Error other : {ServiceError("AccessDeniedException"), base::DeadlineExceeded}) {
    fake->fail = other;
    err = p->Get(base::Background(), "k", &out);
    ASSERT_NE(base::As<StoreUnavailableError>(err), nullptr) << other.Message();
    EXPECT_TRUE(base::Is(err, other));
  }
  // Refused before the client is used: the fake's writes would have succeeded.
  EXPECT_EQ(p->Set(base::Background(), "k", "v").Message(),
            "aws: cannot write \"k\" through a version-pinned store");
}

}  // namespace
}  // namespace norq::kv::providers::aws
