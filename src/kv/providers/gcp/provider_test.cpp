// Settings checks, key checks and resource names of the Secret Manager
// store, and its answer handling against a fake client; requests through
// the real client are tested against a stand-in under tests/cloud.
#include "kv/providers/gcp/provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kv/errors.h"

namespace norq::kv::providers::gcp {
namespace {

// Runs the factory on settings and hands back its error. When out is given it receives the
// provider cast to gcpProvider, or null if the factory made none. Init is not called here, so a
// test that reaches the client has to call SetClient first.
base::Error Make(const std::string& settings, std::shared_ptr<gcpProvider>* out = nullptr) {
  std::shared_ptr<Provider> p;
  base::Error err = NewFactory()(settings, &p);
  if (out) *out = std::dynamic_pointer_cast<gcpProvider>(p);
  return err;
}

// An external-account store whose document is doc.
std::string External(const std::string& doc) {
  // The document becomes a JSON string inside the settings, so its quotes and backslashes need one
  // more level of escaping: {"a":1} turns into {\"a\":1}. Control characters are not escaped, so
  // doc has to stay on one line.
  std::string escaped;
  for (char c : doc) {
    if (c == '"' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return R"({"project_id":"p","credentials_type":"external_account","credentials_json":")" +
         escaped + "\"}";
}

// Messages are compared in full, so a change of wording in the factory shows up here. The two
// token_url rows cover different mistakes in host matching: one host only begins with a Google
// name, the other ends in googleapis.com without a dot before it. The executable row holds null,
// so the presence of the member is enough for a refusal.
TEST(GCPFactory, RefusesBadSettings) {
  struct Case {
    std::string settings;
    std::string message;
  } cases[] = {
      {"", "gcp: config is missing"},
      {"[]", "gcp: invalid config: json: cannot unmarshal array into Go value of type gcp.Config"},
      {"{}", "gcp: project_id is required"},
      {R"({"project_id":"p","credentials_type":"service_account"})",
       "gcp: credentials_type set without credentials_file or credentials_json"},
      {R"({"project_id":"p","credentials_file":"/f","credentials_json":"{}"})",
       "gcp: credentials_file and credentials_json are mutually exclusive"},
      {R"({"project_id":"p","credentials_json":"{}"})",
       "gcp: credentials_type is required with credentials_file/credentials_json"},
      {R"({"project_id":"p","credentials_type":"impersonated_service_account","credentials_json":"{}"})",
       R"(gcp: unsupported or insecure credentials_type: "impersonated_service_account")"},
      {R"({"project_id":"p","impersonate_delegates":["a@b"]})",
       "gcp: impersonate_delegates set without impersonate_service_account"},
      {R"({"project_id":"p","transport":"REST"})",
       R"(gcp: unsupported transport "REST" (want "grpc" or "rest"))"},
      {R"({"project_id":"p","timeout":"soon"})",
       R"(gcp: invalid timeout "soon": time: invalid duration "soon")"},
      {R"({"project_id":"p","credentials_type":"external_account","credentials_file":"/nonexistent/ea.json"})",
       "gcp: read external_account credentials_file: open /nonexistent/ea.json: no such file or "
       "directory"},
      {External("{"), "gcp: invalid external_account config: unexpected end of JSON input"},
      {External(R"({"type":"service_account"})"),
       R"(gcp: external_account config type is "service_account", want external_account)"},
      {External(
           R"({"type":"external_account","token_url":"https://sts.googleapis.com.evil.example/v1/token"})"),
       R"(gcp: external_account token_url "https://sts.googleapis.com.evil.example/v1/token" is not a Google endpoint)"},
      {External(R"({"type":"external_account","token_url":"https://evilgoogleapis.com/v1/token"})"),
       R"(gcp: external_account token_url "https://evilgoogleapis.com/v1/token" is not a Google endpoint)"},
      {External(
           R"({"type":"external_account","service_account_impersonation_url":"https://example.com/x"})"),
       R"(gcp: external_account service_account_impersonation_url "https://example.com/x" is not a Google endpoint)"},
      {External(R"({"type":"external_account","credential_source":{"executable":null}})"),
       "gcp: external_account executable credential source is not permitted"},
      {External(R"({"type":"external_account","credential_source":{"environment_id":"aws1",)"
                R"("region_url":"http://169.254.169.254.example/latest"}})"),
       R"(gcp: external_account aws credential source url "http://169.254.169.254.example/latest" is not the AWS IMDS endpoint)"},
  };
  // The settings text is printed on failure because all rows share this one line.
  for (const Case& c : cases) EXPECT_EQ(Make(c.settings).Message(), c.message) << c.settings;
}

// Counterpart of the refusals: endpoint forms that a too strict host check would turn away, such
// as an explicit port, the bare domain without a subdomain and a bracketed IPv6 host.
TEST(GCPFactory, AcceptsGoogleAndMetadataEndpoints) {
  // The braced list keeps its strings alive until the loop ends, so the reference stays valid in
  // the body.
  for (
      const std::string& doc : {
          std::string(
              R"({"type":"external_account","token_url":"https://sts.googleapis.com:443/v1/token"})"),
          std::string(
              R"({"type":"external_account","token_url":"https://googleapis.com/v1/token"})"),
          std::string(
              R"({"type":"external_account","credential_source":{"environment_id":"aws1",)"
              R"("url":"http://[fd00:ec2::254]/latest/meta-data","region_url":"http://169.254.169.254:80/x",)"
              R"("imdsv2_session_token_url":"http://169.254.169.254/latest/api/token"}})"),
          // Sources other than aws are not checked.
          std::string(
              R"({"type":"external_account","credential_source":{"url":"http://127.0.0.1/token"}})"),
      }) {
    // An Error converts to true when it holds a failure, so EXPECT_FALSE means that the settings
    // were accepted.
    EXPECT_FALSE(Make(External(doc))) << doc;
  }
  std::shared_ptr<gcpProvider> p;
  // An empty transport passes like an absent one. ASSERT stops the test on failure, since p would
  // be null on the next line.
  ASSERT_FALSE(Make(R"({"project_id":"p","transport":"","timeout":"-1s"})", &p));
  // A negative timeout is accepted, but comes out as the default Duration rather than as -1s.
  EXPECT_EQ(p->Timeout(), base::Duration());
}

// A location changes two things together: the resource name gains a locations segment and the host
// becomes the regional one.
TEST(GCPProvider, KeysAndResourceNames) {
  std::shared_ptr<gcpProvider> global, regional;
  ASSERT_FALSE(Make(R"({"project_id":"proj"})", &global));
  ASSERT_FALSE(Make(R"({"project_id":"proj","location":"europe-west1"})", &regional));
  EXPECT_EQ(global->versionName("db"), "projects/proj/secrets/db/versions/latest");
  // A key with its own /versions/ part is used as it stands; only a bare key gets /versions/latest
  // appended.
  EXPECT_EQ(global->versionName("db/versions/3"), "projects/proj/secrets/db/versions/3");
  EXPECT_EQ(regional->versionName("db"),
            "projects/proj/locations/europe-west1/secrets/db/versions/latest");
  EXPECT_EQ(global->endpoint(), "https://secretmanager.googleapis.com");
  EXPECT_EQ(regional->endpoint(), "https://secretmanager.europe-west1.rep.googleapis.com");
  // An empty message marks a key that must be accepted. The part before /versions/ decides: it may
  // be neither empty nor hold a slash, so "/versions/3" counts as empty and "other/db/versions/1"
  // is refused, while the slash after the marker in "db/versions/a/b" passes.
  struct Case {
    const char* key;
    const char* message;
  } cases[] = {
      {"db", ""},
      {"db/versions/3", ""},
      {"db/versions/a/b", ""},
      {"/versions/3", "gcp: empty secret key"},
      {"", "gcp: empty secret key"},
      {"other/db/versions/1",
       R"(gcp: secret key "other/db/versions/1" must be a bare secret ID; cross-project/full resource names are not allowed (configure a separate store per project))"},
  };
  for (const Case& c : cases) {
    base::Error err = validateSecretKey(c.key);
    EXPECT_EQ(err ? err.Message() : "", c.message) << c.key;
  }
}

TEST(GCPProvider, CRC32CIsCastagnoli) {
  // The check value of CRC-32C, and the RFC 3720 vector of 32 zero bytes.
  EXPECT_EQ(CRC32C("123456789"), 0xE3069283u);
  // The count constructor is needed here: a literal of zero bytes would end at its first one and
  // give an empty view.
  EXPECT_EQ(CRC32C(std::string(32, '\0')), 0x8A9136AAu);
}

// Plays back answers the test has set and records each access, add and create in calls, in order,
// so a test can check both the result and the sequence. The test keeps its own pointer and changes
// the answers between calls.
class FakeClient final : public secretManagerClient {
 public:
  base::Error access, add_first, create;
  std::vector<std::string> calls;
  std::optional<SecretPayload> payload;
  base::Error AccessSecretVersion(const base::Context&, const std::string& name,
                                  std::optional<SecretPayload>* out) override {
    // The payload is handed out even together with an error, so the classification cases also show
    // that an error wins over a payload that is present.
    calls.push_back("access " + name);
    *out = payload;
    return access;
  }
  base::Error AddSecretVersion(const base::Context&, const std::string& name,
                               const SecretPayload& p) override {
    // The checksum is read without a test for its presence, so the provider has to set one on
    // every add.
    calls.push_back("add " + name + " " + std::to_string(*p.DataCrc32c));
    // The error is used up by the first add. The next one succeeds, which lets a test follow a
    // failed add with a working retry.
    base::Error err = add_first;
    add_first = base::Error();
    return err;
  }
  base::Error CreateSecret(const base::Context&, const std::string& parent, const std::string& id,
                           bool automatic) override {
    calls.push_back("create " + parent + " " + id + (automatic ? " automatic" : " none"));
    return create;
  }
  base::Error Close() override { return base::Error(); }
};

// The fixed text "x" is what appears as "desc = x" in the expected messages.
base::Error Status(Code code) { return base::Error::From<StatusError>(code, "x"); }

TEST(GCPProvider, AnswersAndClassification) {
  std::shared_ptr<gcpProvider> p;
  ASSERT_FALSE(Make(R"({"project_id":"proj","trim_trailing_newline":true})", &p));
  auto fake = std::make_shared<FakeClient>();
  p->SetClient(fake);
  std::string out;
  base::Error err = p->Get(base::Background(), "k", &out);
  // The fake has neither an error nor a payload yet, and a successful answer without a payload
  // must still fail, as an unavailable store.
  ASSERT_NE(base::As<StoreUnavailableError>(err), nullptr);
  EXPECT_EQ(base::As<StoreUnavailableError>(err)->Err.Message(), "gcp: nil payload");
  // The checksum is taken over the data with both newlines, so the provider has to verify it
  // before it trims.
  fake->payload = SecretPayload{"v\n\n", int64_t(CRC32C("v\n\n"))};
  ASSERT_FALSE(p->Get(base::Background(), "k", &out));
  // Only one newline goes, even though the value ended in two.
  EXPECT_EQ(out, "v\n");
  struct Case {
    Code code;
    std::string message;  // "" for StoreUnavailableError
  } cases[] = {
      {Code::InvalidArgument,
       "gcp: invalid secret request for \"k\": rpc error: code = InvalidArgument desc = x"},
      {Code::FailedPrecondition,
       "gcp: secret version disabled or destroyed for \"k\": rpc error: code = FailedPrecondition "
       "desc = x"},
      {Code::PermissionDenied, ""},
      {Code::Unavailable, ""},
  };
  // The same payload stays set throughout, so only the status code differs between the rows.
  for (const Case& c : cases) {
    fake->access = Status(c.code);
    err = p->Get(base::Background(), "k", &out);
    if (c.message.empty()) {
      EXPECT_NE(base::As<StoreUnavailableError>(err), nullptr) << err.Message();
    } else {
      EXPECT_EQ(err.Message(), c.message);
    }
  }
  // NotFound stands outside the table because it has an error type of its own, which lets callers
  // tell a missing key from a failing store.
  fake->access = Status(Code::NotFound);
  EXPECT_NE(base::As<KeyNotFoundError>(p->Get(base::Background(), "k", &out)), nullptr);
}

// Follows Set through its longest path: add, create, add again.
TEST(GCPProvider, SetCreatesAMissingSecret) {
  std::shared_ptr<gcpProvider> p;
  ASSERT_FALSE(Make(R"({"project_id":"proj"})", &p));
  auto fake = std::make_shared<FakeClient>();
  p->SetClient(fake);
  // A refused key must not reach the client; the exact list of calls at the end would show an
  // extra entry.
  EXPECT_EQ(p->Set(base::Background(), "k/versions/1", "v").Message(),
            "gcp: set does not accept version in the key \"k/versions/1\"");
  fake->add_first = Status(Code::NotFound);
  // AlreadyExists is what a create gets when another writer made the secret after the first add
  // failed. Set has to carry on and add its version.
  fake->create = Status(Code::AlreadyExists);
  ASSERT_FALSE(p->Set(base::Background(), "k", "value"));
  // One string serves both adds, since the retry must send the same value with the same checksum.
  const std::string crc = std::to_string(CRC32C("value"));
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"add projects/proj/secrets/k " + crc,
                                                   "create projects/proj k automatic",
                                                   "add projects/proj/secrets/k " + crc}));
}

}  // namespace
}  // namespace norq::kv::providers::gcp
