/*
 * Reads and writes secrets through a Secrets Manager client and turns the service's errors into
 * the store's own kinds. The factory checks the settings and makes the provider, Init then builds
 * the client, and Get and Set check the key before they use it. Failed client calls go through
 * classify, so that a caller can tell a missing key from a failing store. Init must be finished
 * before other threads call in, as client_ is set without a lock.
 */
#include "kv/providers/aws/provider.h"

#include "base/gofmt.h"
#include "cloud/aws/api_error.h"
#include "cloud/aws/config.h"
#include "cloud/aws/sts.h"
#include "kv/errors.h"

namespace norq::kv::providers::aws {

namespace {

// The bound of a Set when the store has no time-out of its own.
constexpr base::Duration kDefaultSetTimeout = base::kSecond * 5;

httpclient::Options HTTPOptions() {
  httpclient::Options o;
  o.timeout = base::kSecond * 10;
  o.max_attempts = 3;
  return o;
}

}  // namespace

awsProvider::awsProvider(Config cfg, base::Duration timeout)
    : cfg_(std::move(cfg)), timeout_(timeout) {}

base::Error awsProvider::Init(const base::Context&) {
  cloud::aws::LoadOptions lo;
  lo.Region = cfg_.Region;
  lo.HTTP = httpclient::Client(HTTPOptions());
  // Testing the key ID is enough, since validate refuses one half of the pair without the other.
  if (!cfg_.AccessKeyID.empty()) {
    lo.Credentials = std::make_shared<cloud::aws::StaticCredentialsProvider>(
        cloud::aws::Credentials{cfg_.AccessKeyID,
                                cfg_.SecretAccessKey,
                                cfg_.SessionToken,
                                "StaticCredentials",
                                false,
                                {}});
  }
  lo.Profile = cfg_.Profile;
  cloud::aws::Config loaded;
  if (auto err = cloud::aws::LoadConfig(lo, &loaded))
    return base::Errorf("aws: load SDK config: %w", err);
  std::shared_ptr<cloud::aws::CredentialsProvider> creds = loaded.Credentials;
  // The credentials loaded so far become the source for assuming the role. The cache keeps the
  // temporary ones, so that not every request has to assume the role again.
  if (!cfg_.RoleARN.empty()) {
    cloud::aws::AssumeRoleOptions ro;
    ro.RoleARN = cfg_.RoleARN;
    ro.ExternalID = cfg_.ExternalID;
    ro.RoleSessionName = cfg_.RoleSessionName;
    creds = std::make_shared<cloud::aws::CredentialsCache>(
        std::make_shared<cloud::aws::AssumeRoleProvider>(creds, loaded.Region, ro, loaded.HTTP));
  }
  client_ = NewSecretsManagerClient(
      cloud::aws::JSONClient({"Secrets Manager", "secretsmanager", "secretsmanager"}, loaded.Region,
                             cfg_.Endpoint, creds, loaded.HTTP));
  return base::Error();
}

base::Error awsProvider::validateSecretKey(const std::string& key) const {
  if (key.empty()) return base::New("aws: empty secret key");
  if (!key.starts_with("arn:")) return base::Error();
  // arn:partition:service:region:account:resource, the resource keeping
  // any further colons.
  std::vector<std::string> sections;
  size_t start = 0;
  // Stops after five sections, so colons in the resource do no harm. An ARN that starts
  // arn:aws:secretsmanager:eu-west-1:123456789012: has the service in sections[2] and the region
  // in sections[3]; arn:aws:secretsmanager yields just two sections and is refused.
  while (sections.size() < 5) {
    size_t colon = key.find(':', start);
    if (colon == std::string::npos) break;
    sections.push_back(key.substr(start, colon - start));
    start = colon + 1;
  }
  if (sections.size() < 5) {
    return base::Errorf("aws: invalid ARN key %q: %w", key, base::New("arn: not enough sections"));
  }
  if (sections[2] != "secretsmanager")
    return base::Errorf("aws: key %q is not a secretsmanager ARN", key);
  if (sections[3] != cfg_.Region) {
    return base::Errorf("aws: key ARN region %q does not match store region %q", sections[3],
                        cfg_.Region);
  }
  return base::Error();
}

// A code not listed here, or an error without one such as an expired deadline, counts as an
// unavailable store. The cause is passed on except for a missing key, where the key alone is
// reported.
base::Error awsProvider::classify(const std::string& key, const base::Error& err) const {
  const std::string code = cloud::aws::ErrorCode(err);
  if (code == "ResourceNotFoundException") return NewKeyNotFoundError(key);
  if (code == "InvalidParameterException" || code == "InvalidRequestException") {
    return base::Errorf("aws: invalid secret request for %q: %w", key, err);
  }
  return NewStoreUnavailableError(key, err);
}

// Writes *out only on success, so a failed read leaves the caller's text as it was.
base::Error awsProvider::Get(const base::Context& ctx, const std::string& key, std::string* out) {
  if (auto err = validateSecretKey(key)) return err;
  if (!client_) return NewStoreUnavailableError(key, base::New("aws: client is not initialised"));
  GetSecretValueInput in{key, "", ""};
  // At most one of the two is sent, as validate refuses both together. With neither, the service
  // answers with the current version.
  if (!cfg_.VersionID.empty()) {
    in.VersionId = cfg_.VersionID;
  } else if (!cfg_.VersionStage.empty()) {
    in.VersionStage = cfg_.VersionStage;
  }
  GetSecretValueOutput answer;
  if (auto err = client_->GetSecretValue(ctx, in, &answer)) return classify(key, err);
  std::string value;
  // Presence is tested, not content, so an empty SecretString is a valid value. It also wins when
  // both fields are present.
  if (answer.SecretString) {
    value = *answer.SecretString;
  } else if (answer.SecretBinary) {
    value = *answer.SecretBinary;
  } else {
    return NewStoreUnavailableError(
        key, base::New("aws: secret has neither SecretString nor SecretBinary"));
  }
  if (cfg_.TrimTrailingNewline && !value.empty() && value.back() == '\n') value.pop_back();
  *out = std::move(value);
  return base::Error();
}

base::Error awsProvider::Set(const base::Context& ctx, const std::string& key,
                             const std::string& value) {
  if (auto err = validateSecretKey(key)) return err;
  // A pinned store would not read back what it wrote, because a write becomes the current version.
  // The stage AWSCURRENT names that same version, so it stays writable.
  if (!cfg_.VersionID.empty() ||
      (!cfg_.VersionStage.empty() && cfg_.VersionStage != "AWSCURRENT")) {
    return base::Errorf("aws: cannot write %q through a version-pinned store", key);
  }
  if (!client_) return NewStoreUnavailableError(key, base::New("aws: client is not initialised"));
  // One deadline covers the whole sequence below, which may take three requests.
  auto [bounded, cancel] =
      base::WithTimeout(ctx, timeout_ > base::Duration() ? timeout_ : kDefaultSetTimeout);
  base::Error err = client_->PutSecretValue(bounded, key, value);
  if (cloud::aws::ErrorCode(err) == "ResourceNotFoundException") {
    err = client_->CreateSecret(bounded, key, value);
    // Created meanwhile by another writer: write the value as a new version.
    if (cloud::aws::ErrorCode(err) == "ResourceExistsException") {
      err = client_->PutSecretValue(bounded, key, value);
    }
  }
  cancel();
  // Success must not reach classify, which would report it as an unavailable store.
  return err ? classify(key, err) : base::Error();
}

ProviderFactory NewFactory() {
  return [](std::string_view raw, std::shared_ptr<Provider>* out) -> base::Error {
    Config cfg;
    if (auto err = parseConfig(raw, &cfg)) return err;
    if (auto err = cfg.validate()) return err;
    base::Duration timeout;
    // Has to come before cfg is moved into the provider. The provider made here has no client
    // until Init runs.
    if (auto err = cfg.parsedTimeout(&timeout)) return err;
    *out = std::make_shared<awsProvider>(std::move(cfg), timeout);
    return base::Error();
  };
}

}  // namespace norq::kv::providers::aws
