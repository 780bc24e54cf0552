/*
 * Decodes the store's settings and rejects combinations that contradict each other or name a
 * credential source outside the accepted ones. Validation runs from the general fields to the
 * credentials and, for external accounts, on into the credentials document itself, stopping at the
 * first error. The timeout is not part of that chain: it is checked when it is parsed, so a caller
 * needs both steps. URLs are judged by their parsed host rather than by searching their text.
 */
#include "kv/providers/gcp/config.h"

#include <fstream>
#include <sstream>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "neturl/url.h"

namespace norq::kv::providers::gcp {

namespace {

constexpr std::string_view kAllowedCredentialsTypes[] = {"service_account", "authorized_user",
                                                         "external_account"};
constexpr std::string_view kAllowedTransports[] = {"grpc", "rest"};
// The AWS instance metadata service, over IPv4 and IPv6.
constexpr std::string_view kIMDSv4 = "169.254.169.254";
constexpr std::string_view kIMDSv6 = "fd00:ec2::254";

// N is deduced from the array, so either list above can grow without a separate count to keep in
// step.
template <size_t N>
bool OneOf(const std::string& s, const std::string_view (&set)[N]) {
  for (std::string_view v : set) {
    if (s == v) return true;
  }
  return false;
}

bool IsIMDS(const std::string& url) {
  neturl::URL u;
  // ParseURL returns an error that tests true on failure, so an unparsable URL counts as no match.
  if (neturl::ParseURL(url, &u)) return false;
  std::string host = u.Hostname();
  return host == kIMDSv4 || host == kIMDSv6;
}

}  // namespace

base::Error parseConfig(std::string_view raw, Config* out) {
  // Empty settings are refused outright, as project_id has no default.
  if (raw.empty()) return base::New("gcp: config is missing");
  if (auto err = encoding::json::Unmarshal(raw, out))
    return base::Errorf("gcp: invalid config: %w", err);
  return base::Error();
}

bool isGoogleEndpoint(const std::string& url) {
  neturl::URL u;
  if (neturl::ParseURL(url, &u)) return false;
  std::string host = u.Hostname();
  // The character before the suffix must be a dot: "sts.googleapis.com" has one at index 3 and
  // passes, while "mygoogleapis.com" has 'y' there and fails. The size test demands at least one
  // character before that dot and keeps the index in range.
  return host == kGoogleAPIDomain ||
         (host.size() > kGoogleAPIDomain.size() + 1 && host.ends_with(kGoogleAPIDomain) &&
          host[host.size() - kGoogleAPIDomain.size() - 1] == '.');
}

base::Error Config::validate() const {
  if (ProjectID.empty()) return base::New("gcp: project_id is required");
  if (auto err = validateCredentials()) return err;
  // Delegates are the intermediate accounts on the way to the impersonated one, so they mean
  // nothing without it.
  if (!ImpersonateDelegates.empty() && ImpersonateServiceAccount.empty()) {
    return base::New("gcp: impersonate_delegates set without impersonate_service_account");
  }
  if (!Transport.empty() && !OneOf(Transport, kAllowedTransports)) {
    return base::Errorf("gcp: unsupported transport %q (want \"grpc\" or \"rest\")", Transport);
  }
  return base::Error();
}

// Having neither a file nor inline JSON is valid and selects the default credentials, but a type
// on its own is then an error. Once a document is given, its type must be stated and be in the
// allowed list; external accounts get the further document check.
base::Error Config::validateCredentials() const {
  if (!CredentialsFile.empty() && !CredentialsJSON.empty()) {
    return base::New("gcp: credentials_file and credentials_json are mutually exclusive");
  }
  if (CredentialsFile.empty() && CredentialsJSON.empty()) {
    if (!CredentialsType.empty()) {
      return base::New("gcp: credentials_type set without credentials_file or credentials_json");
    }
    return base::Error();
  }
  if (CredentialsType.empty()) {
    return base::New("gcp: credentials_type is required with credentials_file/credentials_json");
  }
  if (!OneOf(CredentialsType, kAllowedCredentialsTypes)) {
    return base::Errorf("gcp: unsupported or insecure credentials_type: %q", CredentialsType);
  }
  if (CredentialsType == "external_account") return validateExternalAccount();
  return base::Error();
}

base::Error Config::validateExternalAccount() const {
  // The two sources cannot compete here, because validateCredentials has already refused settings
  // that give both.
  std::string doc = CredentialsJSON;
  if (!CredentialsFile.empty()) {
    std::ifstream f(CredentialsFile, std::ios::binary);
    if (!f) {
      return base::Errorf("gcp: read external_account credentials_file: %w",
                          base::Errorf("open %s: no such file or directory", CredentialsFile));
    }
    std::stringstream ss;
    ss << f.rdbuf();
    doc = ss.str();
  }
  externalAccount ea;
  if (auto err = encoding::json::Unmarshal(doc, &ea)) {
    return base::Errorf("gcp: invalid external_account config: %w", err);
  }
  // The type inside the document must agree with the configured one; a document without a type
  // fails here too.
  if (ea.Type != "external_account") {
    return base::Errorf("gcp: external_account config type is %q, want external_account", ea.Type);
  }
  // An absent URL is accepted; this test and the next one judge just the URLs that are present.
  if (!ea.TokenURL.empty() && !isGoogleEndpoint(ea.TokenURL)) {
    return base::Errorf("gcp: external_account token_url %q is not a Google endpoint", ea.TokenURL);
  }
  if (!ea.ServiceAccountImpersonationURL.empty() &&
      !isGoogleEndpoint(ea.ServiceAccountImpersonationURL)) {
    return base::Errorf(
        "gcp: external_account service_account_impersonation_url %q is not a Google endpoint",
        ea.ServiceAccountImpersonationURL);
  }
  // "executable" present at all, even as null, is refused: read the raw
  // source, since a null member decodes like an absent one.
  encoding::json::Document raw;
  if (!encoding::json::Document::Parse(doc, &raw)) {
    const encoding::json::Document* src = raw.Find("credential_source");
    // Find may give null, and a credential_source that is not an object has no members to look
    // through.
    if (src && src->type() == encoding::json::Document::Type::kObject) {
      for (const auto& [name, value] : src->Members()) {
        // Member names match without regard to letter case, as the decoder matches them.
        if (base::EqualFoldASCII(name, "executable")) {
          return base::New("gcp: external_account executable credential source is not permitted");
        }
      }
    }
  }
  const credentialSource& cs = ea.CredentialSource;
  // A prefix test, so an identifier such as "aws1" is covered as well. Empty URLs are skipped, and
  // the loop stops at the first foreign one so that the error can name it.
  if (cs.EnvironmentID.starts_with("aws")) {
    for (const std::string* u : {&cs.URL, &cs.RegionURL, &cs.IMDSv2SessionTokenURL}) {
      if (!u->empty() && !IsIMDS(*u)) {
        return base::Errorf(
            "gcp: external_account aws credential source url %q is not the AWS IMDS endpoint", *u);
      }
    }
  }
  return base::Error();
}

// Zero stands for "no timeout configured", and the provider then uses its own default. An absent,
// zero or negative text gives zero, so "-3s" is accepted but has no effect; text that does not
// parse is an error.
base::Error Config::parsedTimeout(base::Duration* out) const {
  *out = base::Duration();
  if (Timeout.empty()) return base::Error();
  base::Duration d;
  if (auto err = base::ParseDuration(Timeout, &d))
    return base::Errorf("gcp: invalid timeout %q: %w", Timeout, err);
  if (d > base::Duration()) *out = d;
  return base::Error();
}

}  // namespace norq::kv::providers::gcp
