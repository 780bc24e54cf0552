/*
 * Serves reads and writes of Key Vault secrets and sorts the failures into the store's error
 * kinds. Get and Set first split the key with validateSecretKey, so a malformed key never reaches
 * the client, and pass client errors through classify. NewFactory runs the settings through their
 * checks and builds the provider. After that the provider's members do not change.
 */
#include "kv/providers/azure/provider.h"

#include <re2/re2.h>

#include "base/gofmt.h"
#include "encoding/json/document.h"
#include "kv/errors.h"

namespace norq::kv::providers::azure {

namespace {

// Used by Set when the timeout is zero, that is, when the settings gave none or a negative one.
constexpr base::Duration kDefaultSetTimeout = base::kSecond * 5;

const RE2& secretNameRe() {
  static const RE2 re("^[0-9a-zA-Z-]+$");
  return re;
}

const RE2& secretVersionRe() {
  static const RE2 re("^[0-9a-zA-Z]+$");
  return re;
}

// The inner error code of a Key Vault error body, "" when it has none.
std::string innerErrorCode(const cloud::azure::ResponseError& e) {
  using encoding::json::Document;
  Document doc;
  // The body need not be JSON: a proxy may answer with an HTML page. Each level below is therefore
  // checked for its type, and any mismatch gives "".
  if (Document::Parse(e.RawResponse.body, &doc) || doc.type() != Document::Type::kObject) return "";
  const Document* err = doc.Find("error");
  const Document* inner =
      err && err->type() == Document::Type::kObject ? err->Find("innererror") : nullptr;
  const Document* code =
      inner && inner->type() == Document::Type::kObject ? inner->Find("code") : nullptr;
  return code && code->type() == Document::Type::kString ? code->Text() : "";
}

base::Error annotateRequestID(const cloud::azure::ResponseError& e, const base::Error& err) {
  std::string id = e.RawResponse.Header("x-ms-request-id");
  if (id.empty()) return err;
  // Wrapping with %w keeps the original error reachable, so callers can still find the
  // ResponseError under the added id.
  return base::Errorf("x-ms-request-id %s: %w", id, err);
}

}  // namespace

azureProvider::azureProvider(std::shared_ptr<secretsClient> client, base::Duration timeout,
                             bool trim_trailing_newline)
    : client_(std::move(client)), timeout_(timeout), trimTrailingNewline_(trim_trailing_newline) {}

base::Error validateSecretKey(const std::string& key, std::string* name, std::string* version) {
  // The name is written even when the key is then refused, but the version only on success, so
  // callers must not use either after an error.
  size_t slash = key.find('/');
  *name = key.substr(0, slash);
  // The npos test is needed because npos + 1 wraps to 0, and "db" would otherwise come back as its
  // own version. Both "db" and "db/" give an empty version.
  const std::string rest = slash == std::string::npos ? "" : key.substr(slash + 1);
  if (name->empty()) return base::New("azure: empty secret key");
  if (!RE2::FullMatch(*name, secretNameRe())) {
    return base::Errorf(
        "azure: secret key %q must be a bare secret name ([A-Za-z0-9-]); full URLs and paths are "
        "not allowed",
        key);
  }
  if (rest.find('/') != std::string::npos) {
    return base::Errorf(
        "azure: secret key %q has too many path segments (want name or name/version)", key);
  }
  if (!rest.empty() && !RE2::FullMatch(rest, secretVersionRe())) {
    return base::Errorf("azure: secret version %q is not a valid version identifier", rest);
  }
  *version = rest;
  return base::Error();
}

base::Error classify(const std::string& key, const base::Error& err) {
  const auto* re = base::As<cloud::azure::ResponseError>(err);
  // Errors without an HTTP response, such as an expired deadline, have no status or request id to
  // use.
  if (re == nullptr) return NewStoreUnavailableError(key, err);
  base::Error annotated = annotateRequestID(*re, err);
  switch (re->StatusCode) {
    case 400:
      return base::Errorf("azure: invalid secret request for %q: %w", key, annotated);
    case 403:
      // Only the inner code tells a disabled secret from a plain refusal of access. Other 403
      // answers leave the switch and count as the store being unavailable.
      if (innerErrorCode(*re) == "SecretDisabled")
        return base::Errorf("azure: secret disabled for %q: %w", key, annotated);
      break;
    case 404:
      // The one branch that drops the cause and the request id; the error carries just the key.
      return NewKeyNotFoundError(key);
    case 409:
      return base::Errorf("azure: secret %q is soft-deleted; recover or purge it: %w", key,
                          annotated);
    default:
      break;
  }
  return NewStoreUnavailableError(key, annotated);
}

base::Error azureProvider::Get(const base::Context& ctx, const std::string& key, std::string* out) {
  std::string name, version;
  if (auto err = validateSecretKey(key, &name, &version)) return err;
  std::optional<std::string> value;
  if (auto err = client_->GetSecret(ctx, name, version, &value)) return classify(key, err);
  // A call can succeed and still bring no value. An empty string, by contrast, is a value and is
  // returned.
  if (!value) return NewStoreUnavailableError(key, base::New("azure: nil secret value"));
  // Removes one newline at most: "pw\n\n" becomes "pw\n". The empty test must come first, since
  // back() on an empty string is undefined.
  if (trimTrailingNewline_ && !value->empty() && value->back() == '\n') value->pop_back();
  *out = std::move(*value);
  return base::Error();
}

base::Error azureProvider::Set(const base::Context& ctx, const std::string& key,
                               const std::string& value) {
  std::string name, version;
  if (auto err = validateSecretKey(key, &name, &version)) return err;
  // Key Vault assigns the version of each write itself, so a version in the key could not be
  // honoured.
  if (!version.empty())
    return base::Errorf("azure: set does not accept a version in the key %q", key);
  auto [bounded, cancel] =
      base::WithTimeout(ctx, timeout_ > base::Duration() ? timeout_ : kDefaultSetTimeout);
  // The result is stored first so that cancel runs on success and on failure alike.
  base::Error err = client_->SetSecret(bounded, name, value);
  cancel();
  return err ? classify(key, err) : base::Error();
}

ProviderFactory NewFactory() {
  return [](std::string_view raw, std::shared_ptr<Provider>* out) -> base::Error {
    Config cfg;
    if (auto err = parseConfig(raw, &cfg)) return err;
    if (auto err = cfg.validate()) return err;
    base::Duration timeout;
    // validate does not look at the timeout, so a malformed one is found only here. Any early
    // return in this chain leaves out untouched.
    if (auto err = cfg.parsedTimeout(&timeout)) return err;
    std::shared_ptr<cloud::azure::TokenCredential> cred;
    if (auto err = cfg.credential(&cred)) return err;
    std::shared_ptr<secretsClient> client;
    if (auto err = cfg.newClient(cred, &client)) return err;
    *out = std::make_shared<azureProvider>(std::move(client), timeout, cfg.TrimTrailingNewline);
    return base::Error();
  };
}

}  // namespace norq::kv::providers::azure
