/*
 * Keeps secrets in Google Secret Manager through a REST client. The factory just checks settings
 * and builds the provider; Init then picks credentials and creates the client, and until it
 * succeeds reads and writes report the store as unavailable. Both take a bare secret ID, build the
 * full resource name from the configured project and location, and pass service errors through one
 * classifier. A write adds a new version, creating the secret first if it does not exist.
 */
#include "kv/providers/gcp/provider.h"

#include <fstream>
#include <sstream>

#include "base/gofmt.h"
#include "cloud/google/credentials.h"
#include "kv/errors.h"

namespace norq::kv::providers::gcp {

namespace {

constexpr std::string_view kVersions = "/versions/";
constexpr base::Duration kDefaultSetTimeout = base::kSecond * 5;

httpclient::Client HTTP() {
  httpclient::Options o;
  o.timeout = base::kSecond * 10;
  o.max_attempts = 3;
  return httpclient::Client(o);
}

// A configured file replaces the inline JSON. The caller chooses the declared type passed on: the
// impersonation path gives an empty one, the direct path the configured one.
base::Error Credentials(const Config& cfg, std::string_view declared,
                        const httpclient::Client& http, cloud::google::Credentials* out) {
  std::string doc = cfg.CredentialsJSON;
  if (!cfg.CredentialsFile.empty()) {
    std::ifstream f(cfg.CredentialsFile, std::ios::binary);
    if (!f) return base::Errorf("open %s: no such file or directory", cfg.CredentialsFile);
    std::stringstream ss;
    ss << f.rdbuf();
    doc = ss.str();
  }
  return cloud::google::CredentialsFromJSON(doc, declared, http, out);
}

}  // namespace

gcpProvider::gcpProvider(Config cfg, base::Duration timeout)
    : cfg_(std::move(cfg)), timeout_(timeout) {}

std::string gcpProvider::projectParent() const {
  if (cfg_.Location.empty()) return "projects/" + cfg_.ProjectID;
  return base::Sprintf("projects/%s/locations/%s", cfg_.ProjectID, cfg_.Location);
}

// For project "p", key "db" becomes "projects/p/secrets/db/versions/latest", while "db/versions/3"
// keeps its version. The key must have passed validateSecretKey.
std::string gcpProvider::versionName(const std::string& key) const {
  std::string name = projectParent() + "/secrets/" + key;
  if (name.find(kVersions) != std::string::npos) return name;
  return name + std::string(kVersions) + "latest";
}

// Switches on Location just as projectParent does. The two must stay in step, so that a name with
// a location goes to that location's host and one without goes to the global host.
std::string gcpProvider::endpoint() const {
  if (cfg_.Location.empty()) return "https://secretmanager.googleapis.com";
  return "https://secretmanager." + cfg_.Location + ".rep.googleapis.com";
}

base::Error gcpProvider::buildAuthOptions(ClientOptions* out) const {
  out->endpoint = endpoint();
  out->quota_project = cfg_.QuotaProjectID;
  // Set before any credentials are looked up, because the calls below take out->http.
  out->http = HTTP();
  cloud::google::Credentials creds;
  const bool given = !cfg_.CredentialsFile.empty() || !cfg_.CredentialsJSON.empty();
  if (!cfg_.ImpersonateServiceAccount.empty()) {
    // Here the credentials found are merely the base identity: their token source feeds the
    // impersonated one, which is what the client will use.
    base::Error err = given ? Credentials(cfg_, "", out->http, &creds)
                            : cloud::google::FindDefaultCredentials(out->http, &creds);
    if (err) {
      if (given) return base::Errorf("gcp: build impersonation base credentials: %w", err);
      return base::Errorf("gcp: build impersonated credentials: %w", err);
    }
    std::vector<std::string> delegates(cfg_.ImpersonateDelegates.begin(),
                                       cfg_.ImpersonateDelegates.end());
    out->tokens = cloud::google::NewImpersonatedTokenSource(
        creds.Source, cfg_.ImpersonateServiceAccount, std::move(delegates), out->http);
    return base::Error();
  }
  base::Error err = given ? Credentials(cfg_, cfg_.CredentialsType, out->http, &creds)
                          : cloud::google::FindDefaultCredentials(out->http, &creds);
  if (err) return base::Errorf("gcp: create client: %w", err);
  out->tokens = creds.Source;
  // The configured quota project wins, and the one from the credentials fills the gap. The
  // impersonation branch returns earlier, so it uses the configured value alone.
  if (out->quota_project.empty()) out->quota_project = creds.QuotaProjectID;
  return base::Error();
}

base::Error gcpProvider::Init(const base::Context&) {
  ClientOptions options;
  if (auto err = buildAuthOptions(&options)) return err;
  client_ = NewRESTClient(std::move(options));
  return base::Error();
}

// Takes the part before the version marker: "db/versions/3" gives "db" and passes, "/versions/3"
// gives an empty ID and fails, and "projects/p/secrets/db" still holds slashes and is refused.
// Without a marker, find gives npos and the whole key is checked.
base::Error validateSecretKey(const std::string& key) {
  const std::string id = key.substr(0, key.find(kVersions));
  if (id.empty()) return base::New("gcp: empty secret key");
  if (id.find('/') != std::string::npos) {
    return base::Errorf(
        "gcp: secret key %q must be a bare secret ID; cross-project/full resource names are not "
        "allowed "
        "(configure a separate store per project)",
        key);
  }
  return base::Error();
}

// Separates errors tied to the request or the secret's state from the rest, which count as an
// unavailable store. NotFound is replaced by the key-not-found error; the other cases carry the
// cause along.
base::Error classify(const std::string& key, const base::Error& err) {
  switch (CodeOf(err)) {
    case Code::InvalidArgument:
      return base::Errorf("gcp: invalid secret request for %q: %w", key, err);
    case Code::NotFound:
      return NewKeyNotFoundError(key);
    case Code::FailedPrecondition:
      return base::Errorf("gcp: secret version disabled or destroyed for %q: %w", key, err);
    default:
      return NewStoreUnavailableError(key, err);
  }
}

base::Error gcpProvider::Get(const base::Context& ctx, const std::string& key, std::string* out) {
  // The key is checked before the client, so a malformed key gets the same error whether or not
  // Init has run.
  if (auto err = validateSecretKey(key)) return err;
  if (!client_) return NewStoreUnavailableError(key, base::New("gcp: client is not initialised"));
  std::optional<SecretPayload> payload;
  if (auto err = client_->AccessSecretVersion(ctx, versionName(key), &payload))
    return classify(key, err);
  if (!payload) return NewStoreUnavailableError(key, base::New("gcp: nil payload"));
  // The checksum arrives as a 64-bit signed number and is narrowed to 32 bits for the comparison.
  // A payload without one is accepted unchecked.
  if (payload->DataCrc32c && static_cast<uint32_t>(*payload->DataCrc32c) != CRC32C(payload->Data)) {
    return NewStoreUnavailableError(key, base::New("gcp: payload checksum mismatch"));
  }
  std::string value = std::move(payload->Data);
  // Trimming comes after the checksum, which covers the bytes as stored. One newline goes at most:
  // "pw\n\n" becomes "pw\n", and "pw\r\n" keeps its '\r'.
  if (cfg_.TrimTrailingNewline && !value.empty() && value.back() == '\n') value.pop_back();
  *out = std::move(value);
  return base::Error();
}

base::Error gcpProvider::Set(const base::Context& ctx, const std::string& key,
                             const std::string& value) {
  if (auto err = validateSecretKey(key)) return err;
  // validateSecretKey lets a version through for reads, but a write adds a version rather than
  // replacing a chosen one, so it is refused here.
  if (key.find(kVersions) != std::string::npos) {
    return base::Errorf("gcp: set does not accept version in the key %q", key);
  }
  if (!client_) return NewStoreUnavailableError(key, base::New("gcp: client is not initialised"));
  // One deadline covers the whole sequence below, up to three requests.
  auto [bounded, cancel] =
      base::WithTimeout(ctx, timeout_ > base::Duration() ? timeout_ : kDefaultSetTimeout);
  const std::string secret = projectParent() + "/secrets/" + key;
  const SecretPayload payload{value, static_cast<int64_t>(CRC32C(value))};
  base::Error err = client_->AddSecretVersion(bounded, secret, payload);
  if (CodeOf(err) == Code::NotFound) {
    err = client_->CreateSecret(bounded, projectParent(), key, cfg_.Location.empty());
    // AlreadyExists means another writer created the secret after the first attempt, so adding the
    // version can go ahead. Any other creation error is kept and classified below.
    if (!err || CodeOf(err) == Code::AlreadyExists)
      err = client_->AddSecretVersion(bounded, secret, payload);
  }
  cancel();
  return err ? classify(key, err) : base::Error();
}

base::Error gcpProvider::Close(const base::Context&) {
  // Closing a provider whose Init never produced a client is a successful no-op.
  if (!client_) return base::Error();
  if (auto err = client_->Close()) return base::Errorf("gcp: close client: %w", err);
  return base::Error();
}

// The steps run from decoding to validation to the timeout, and out is assigned after all have
// passed, so a failure leaves it untouched.
ProviderFactory NewFactory() {
  return [](std::string_view raw, std::shared_ptr<Provider>* out) -> base::Error {
    Config cfg;
    if (auto err = parseConfig(raw, &cfg)) return err;
    if (auto err = cfg.validate()) return err;
    base::Duration timeout;
    if (auto err = cfg.parsedTimeout(&timeout)) return err;
    *out = std::make_shared<gcpProvider>(std::move(cfg), timeout);
    return base::Error();
  };
}

}  // namespace norq::kv::providers::gcp
