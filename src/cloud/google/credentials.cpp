/*
 * Turns a credentials document, or whatever the machine offers by default, into a source of access
 * tokens. CredentialsFromJSON picks a TokenSource class by the document's type, and
 * FindDefaultCredentials looks for a document before it falls back to the metadata server. The
 * source classes keep no token between calls: each GetToken makes fresh requests, and the caching
 * comes from the wrapper that Reuse puts around them. Sources can be stacked, with an
 * impersonating source using the token of its base source to ask for another one. OAuth answers
 * pass through ReadTokenAnswer, while impersonation reads its differently shaped answer itself.
 */
#include "cloud/google/credentials.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/env.h"
#include "base/gofmt.h"
#include "cloud/aws/metadata_credentials.h"
#include "cloud/crypto/crypto.h"
#include "cloud/google/aws_subject_token.h"
#include "encoding/json/document.h"
#include "encoding/json/string_codec.h"
#include "neturl/escape.h"

namespace norq::cloud::google {

namespace {

using encoding::json::Document;

constexpr char kDefaultTokenURL[] = "https://oauth2.googleapis.com/token";
constexpr char kIAMCredentials[] =
    "https://iamcredentials.googleapis.com/v1/projects/-/serviceAccounts/";
// Tokens are renewed this long before they expire, as Google's libraries do.
constexpr base::Duration kExpiryDelta = base::kSecond * 10;

// Fails only when the file cannot be opened. An empty file counts as read and leaves out empty, so
// the caller's parsing has to deal with it.
bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

// The result includes the surrounding quotes, so callers can join it straight into JSON text
// without escaping anything themselves.
std::string Quote(std::string_view s) {
  std::string out;
  encoding::json::AppendQuoted(out, s, false);
  return out;
}

std::shared_ptr<TokenSource> Reuse(std::shared_ptr<TokenSource> s) {
  return std::make_shared<ReuseTokenSource>(std::move(s), kExpiryDelta);
}

// An OAuth error answer as Go's oauth2 package prints it, with only the
// error code and its description (never the request's secrets).
base::Error OAuthError(const httpclient::Response& resp) {
  // The parse result is dropped because an error page need not be JSON; when no error code is
  // found, the text falls back to the HTTP status.
  Document doc;
  (void)Document::Parse(resp.body, &doc);
  std::string code = doc.StringMember("error");
  // Two shapes are understood. In {"error":"invalid_grant","error_description":"..."} the code is
  // a string and is printed below; in {"error":{"status":"...","message":"..."}} it is an object,
  // whose two members are printed here.
  if (code.empty() && doc.type() == Document::Type::kObject) {
    if (const Document* e = doc.Find("error"); e && e->type() == Document::Type::kObject) {
      return base::Errorf("oauth2: cannot fetch token: status %d: %s: %s", int64_t(resp.status),
                          e->StringMember("status"), e->StringMember("message"));
    }
  }
  if (code.empty())
    return base::Errorf("oauth2: cannot fetch token: status %d", int64_t(resp.status));
  return base::Errorf("oauth2: %q %q", code, doc.StringMember("error_description"));
}

// Reads {"access_token", "expires_in", "token_type"}.
base::Error ReadTokenAnswer(const httpclient::Response& resp, Token* out) {
  // Integer division accepts the whole 2xx range: 200 and 204 both give 2, while 302 gives 3 and
  // is reported as an error.
  if (resp.status / 100 != 2) return OAuthError(resp);
  Document doc;
  if (auto err = Document::Parse(resp.body, &doc)) {
    return base::Errorf("oauth2: cannot parse token answer: %w", err);
  }
  // The answer is collected in a local token, so out stays untouched on each error path.
  Token t;
  t.AccessToken = doc.StringMember("access_token");
  if (t.AccessToken.empty()) return base::New("oauth2: server response missing access_token");
  if (std::string type = doc.StringMember("token_type"); !type.empty()) t.TokenType = type;
  // The answer gives a lifetime, which is turned into a point in time here. A value of 3599
  // received at 12:00:00 expires at 12:59:59, and with kExpiryDelta it is renewed from 12:59:49.
  // atoll yields 0 for text that is no number, and then Expiry keeps its default, as it does for
  // zero or negative values.
  if (const Document* e = doc.Find("expires_in")) {
    int64_t secs = std::atoll(e->Text().c_str());
    if (secs > 0) t.Expiry = base::Time::Now().Add(base::kSecond * secs);
  }
  *out = t;
  return base::Error();
}

// Shared by the sources that speak the OAuth form protocol. The extra headers follow the content
// type, and a transport failure is wrapped, so callers can still reach the cause.
base::Error PostForm(const base::Context& ctx, const httpclient::Client& http,
                     const std::string& url,
                     const std::vector<std::pair<std::string, std::string>>& form, Token* out,
                     httpclient::Headers extra = {}) {
  httpclient::Request req{"POST",
                          url,
                          {{"Content-Type", "application/x-www-form-urlencoded"}},
                          neturl::FormEncode(form)};
  for (auto& h : extra) req.headers.push_back(std::move(h));
  httpclient::Response resp;
  if (auto err = http.Do(ctx, req, &resp))
    return base::Errorf("oauth2: cannot fetch token: %w", err);
  return ReadTokenAnswer(resp, out);
}

// Proves the account's identity with a JWT signed by its own key and trades that for an access
// token. A new assertion is signed for each request, so none has to be stored or checked for age.
class ServiceAccountSource final : public TokenSource {
 public:
  ServiceAccountSource(std::string email, std::string key_id,
                       std::shared_ptr<crypto::PrivateKey> key, std::string token_url,
                       httpclient::Client http)
      : email_(std::move(email)),
        key_id_(std::move(key_id)),
        key_(std::move(key)),
        token_url_(std::move(token_url)),
        http_(std::move(http)) {}

  base::Error GetToken(const base::Context& ctx, Token* out) override {
    // The clock is read once so that "iat" and "exp" lie exactly 3600 seconds apart: 1700000000
    // gives 1700003600.
    const int64_t now = base::Time::Now().Unix();
    // The object is left open here, so that "kid" can be added when there is a key ID and left out
    // entirely when there is none; the brace is closed afterwards.
    std::string header = R"({"alg":"RS256","typ":"JWT")";
    if (!key_id_.empty()) header += ",\"kid\":" + Quote(key_id_);
    header += "}";
    // The audience is the same token_url_ that the form is posted to, so a document with its own
    // token_uri changes both together.
    std::string claims = "{\"iss\":" + Quote(email_) + ",\"scope\":" + Quote(kCloudPlatformScope) +
                         ",\"aud\":" + Quote(token_url_) +
                         base::Sprintf(",\"exp\":%d,\"iat\":%d}", now + 3600, now);
    std::string jwt;
    if (auto err = crypto::SignJWT(*key_, header, claims, &jwt))
      return base::Errorf("google: %w", err);
    return PostForm(
        ctx, http_, token_url_,
        {{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"}, {"assertion", jwt}}, out);
  }

 private:
  std::string email_, key_id_;
  std::shared_ptr<crypto::PrivateKey> key_;
  std::string token_url_;
  httpclient::Client http_;
};

// Sends the stored refresh token on each call. ReadTokenAnswer takes only the access token, its
// type and its lifetime from the answer, so the members stay as constructed.
class RefreshTokenSource final : public TokenSource {
 public:
  RefreshTokenSource(std::string client_id, std::string client_secret, std::string refresh_token,
                     std::string token_url, httpclient::Client http)
      : client_id_(std::move(client_id)),
        client_secret_(std::move(client_secret)),
        refresh_token_(std::move(refresh_token)),
        token_url_(std::move(token_url)),
        http_(std::move(http)) {}

  base::Error GetToken(const base::Context& ctx, Token* out) override {
    return PostForm(ctx, http_, token_url_,
                    {{"client_id", client_id_},
                     {"client_secret", client_secret_},
                     {"grant_type", "refresh_token"},
                     {"refresh_token", refresh_token_}},
                    out);
  }

 private:
  std::string client_id_, client_secret_, refresh_token_, token_url_;
  httpclient::Client http_;
};

// Exchanges a subject token from a file, a URL or AWS (a signed
// GetCallerIdentity request) at the token_url (Google's STS) for an access
// token.
class ExternalAccountSource final : public TokenSource {
 public:
  // Owns its document, since the members are read again at each GetToken, long after the parsing
  // function has returned.
  ExternalAccountSource(Document doc, httpclient::Client http)
      : doc_(std::move(doc)), http_(std::move(http)) {}

  base::Error GetToken(const base::Context& ctx, Token* out) override {
    std::string subject;
    // The subject token is obtained anew for each exchange, so a file or URL whose content changes
    // is picked up at the next renewal.
    if (auto err = SubjectToken(ctx, &subject))
      return base::Errorf("google: external account: %w", err);
    std::string token_url = doc_.StringMember("token_url");
    if (token_url.empty()) token_url = "https://sts.googleapis.com/v1/token";
    httpclient::Headers extra;
    const std::string id = doc_.StringMember("client_id");
    const std::string secret = doc_.StringMember("client_secret");
    // Client authentication is optional and sent only when both halves are present. The ID "a"
    // with the secret "b" is encoded as "a:b".
    if (!id.empty() && !secret.empty()) {
      extra.emplace_back("Authorization", "Basic " + crypto::Base64(id + ":" + secret));
    }
    return PostForm(ctx, http_, token_url,
                    {{"audience", doc_.StringMember("audience")},
                     {"grant_type", "urn:ietf:params:oauth:grant-type:token-exchange"},
                     {"requested_token_type", "urn:ietf:params:oauth:token-type:access_token"},
                     {"scope", kCloudPlatformScope},
                     {"subject_token", subject},
                     {"subject_token_type", doc_.StringMember("subject_token_type")}},
                    out, std::move(extra));
  }

 private:
  // Tries AWS first, then a file, then a URL; the first one configured decides, and its failure is
  // returned without trying the next.
  base::Error SubjectToken(const base::Context& ctx, std::string* out) const {
    const Document* src = doc_.Find("credential_source");
    if (src == nullptr || src->type() != Document::Type::kObject) {
      return base::New("credential_source is missing");
    }
    // The prefix selects AWS and the exact comparison then checks the version: "aws1" goes on,
    // "aws2" is refused by name. Other values fall through to the file and URL cases.
    if (const std::string env = src->StringMember("environment_id"); env.starts_with("aws")) {
      if (env != "aws1") return base::Errorf("aws version %q is not supported", env);
      // The temporary client lives until the end of the full expression, so the reference that
      // AWSSubjectToken works with stays valid for the whole call.
      return AWSSubjectToken(ctx, httpclient::Client(aws::MetadataHTTPOptions()), *src,
                             doc_.StringMember("audience"), out);
    }
    std::string raw;
    if (std::string file = src->StringMember("file"); !file.empty()) {
      if (!ReadFile(file, &raw)) return base::Errorf("cannot read credential_source file %q", file);
    } else if (std::string url = src->StringMember("url"); !url.empty()) {
      // A non-empty environment_id at this point names an environment other than AWS, so its URL
      // is not treated as a plain token endpoint.
      if (!src->StringMember("environment_id").empty()) {
        return base::Errorf("credential source %q is not supported",
                            src->StringMember("environment_id"));
      }
      httpclient::Request req{"GET", url, {}, ""};
      if (const Document* h = src->Find("headers"); h && h->type() == Document::Type::kObject) {
        // The configured headers are copied for each request, with the text of each value.
        for (const auto& [k, v] : h->Members()) req.headers.emplace_back(k, v.Text());
      }
      httpclient::Response resp;
      if (auto err = http_.Do(ctx, req, &resp)) return err;
      if (resp.status != 200)
        return base::Errorf("credential_source url answered status %d", int64_t(resp.status));
      raw = resp.body;
    } else {
      return base::New("credential_source has no file or url");
    }
    // Without a format of type "json", the file or body is the token exactly as read. With the
    // field name "tok", the content {"tok":"abc"} yields "abc".
    const Document* format = src->Find("format");
    if (format && format->StringMember("type") == "json") {
      Document d;
      if (auto err = Document::Parse(raw, &d))
        return base::Errorf("subject token is not JSON: %v", err);
      *out = d.StringMember(format->StringMember("subject_token_field_name"));
      // A missing field, an empty one and a format that names no field all end here, before an
      // empty token could be sent for exchange.
      if (out->empty()) return base::New("subject token field is missing");
      return base::Error();
    }
    *out = raw;
    return base::Error();
  }

  Document doc_;
  httpclient::Client http_;
};

// Works in two stages: the base source supplies a token, which then authorises the request for a
// token of the target account.
class ImpersonatedSource final : public TokenSource {
 public:
  ImpersonatedSource(std::shared_ptr<TokenSource> base, std::string target,
                     std::vector<std::string> delegates, httpclient::Client http, std::string url)
      : base_(std::move(base)),
        target_(std::move(target)),
        delegates_(std::move(delegates)),
        http_(std::move(http)),
        url_(std::move(url)) {
    // The body reads the members because the parameters have already been moved from. When a URL
    // is given it is used as it stands, and target_ plays no part in the request.
    if (url_.empty())
      url_ = kIAMCredentials + neturl::PercentEncode(target_) + ":generateAccessToken";
  }

  base::Error GetToken(const base::Context& ctx, Token* out) override {
    Token base_token;
    // The base is asked each time; whether that costs a request depends on whether the base source
    // caches.
    if (auto err = base_->GetToken(ctx, &base_token)) return base::Errorf("impersonate: %w", err);
    std::string body = "{\"delegates\":[";
    // The comma goes before each entry but the first, so an empty list gives "delegates":[] and
    // the JSON stays valid. A delegate "x" is sent as "projects/-/serviceAccounts/x".
    for (size_t i = 0; i < delegates_.size(); ++i) {
      if (i > 0) body += ",";
      body += Quote("projects/-/serviceAccounts/" + delegates_[i]);
    }
    body += "],\"lifetime\":\"3600s\",\"scope\":[" + Quote(kCloudPlatformScope) + "]}";
    httpclient::Request req{"POST",
                            url_,
                            {{"Content-Type", "application/json"},
                             {"Authorization", "Bearer " + base_token.AccessToken}},
                            body};
    httpclient::Response resp;
    if (auto err = http_.Do(ctx, req, &resp)) {
      return base::Errorf("impersonate: unable to generate access token: %w", err);
    }
    // One document serves both branches. The parse result is dropped because an error answer need
    // not be JSON, and a success answer is still checked for its accessToken.
    Document doc;
    (void)Document::Parse(resp.body, &doc);
    if (resp.status / 100 != 2) {
      std::string msg;
      if (const Document* e = doc.Find("error"); e && e->type() == Document::Type::kObject) {
        msg = e->StringMember("status") + ": " + e->StringMember("message");
      }
      return base::Errorf("impersonate: unable to generate access token: status code %d: %s",
                          int64_t(resp.status), msg);
    }
    Token t;
    t.AccessToken = doc.StringMember("accessToken");
    if (t.AccessToken.empty()) return base::New("impersonate: answer holds no accessToken");
    // Here the expiry is a point in time in RFC 3339 form, such as 2030-01-01T00:00:00Z, and not a
    // number of seconds. An answer without a readable one is refused, although it holds a token.
    if (auto err = base::ParseRFC3339(doc.StringMember("expireTime"), &t.Expiry)) {
      return base::Errorf("impersonate: invalid expireTime: %w", err);
    }
    *out = t;
    return base::Error();
  }

 private:
  std::shared_ptr<TokenSource> base_;
  std::string target_;
  std::vector<std::string> delegates_;
  httpclient::Client http_;
  std::string url_;
};

// Shared by the token request and the probe in OnGCE, so both give up quickly where nothing
// answers; the probe lowers the attempts to one.
httpclient::Options MetadataOptions() {
  httpclient::Options o;
  o.timeout = base::kSecond;
  o.max_attempts = 2;
  o.first_retry_wait = base::kMillisecond * 100;
  return o;
}

// Has no state: the client is built and the host is looked up at each request, so a changed
// GCE_METADATA_HOST takes effect at the next one.
class MetadataSource final : public TokenSource {
 public:
  base::Error GetToken(const base::Context& ctx, Token* out) override {
    httpclient::Request req{
        "GET",
        "http://" + MetadataHost() + "/computeMetadata/v1/instance/service-accounts/default/token",
        {{"Metadata-Flavor", "Google"}},
        ""};
    httpclient::Response resp;
    if (auto err = httpclient::Client(MetadataOptions()).Do(ctx, req, &resp)) {
      return base::Errorf("compute: metadata server unreachable: %w", err);
    }
    return ReadTokenAnswer(resp, out);
  }
};

// Whether a metadata server answers, as Google's libraries test for GCE.
bool OnGCE() {
  httpclient::Options o = MetadataOptions();
  o.max_attempts = 1;
  httpclient::Response resp;
  // The caller passes no context, so the probe makes its own, which limits the whole attempt to
  // two seconds on top of the client's one-second time-out.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), base::kSecond * 2);
  base::Error err = httpclient::Client(o).Do(ctx,
                                             {"GET",
                                              "http://" + MetadataHost() + "/computeMetadata/v1/",
                                              {{"Metadata-Flavor", "Google"}},
                                              ""},
                                             &resp);
  cancel();
  // The status is not looked at; the header decides. Some other server that happens to answer at
  // this address without it does not count as a metadata server.
  return !err && resp.Header("metadata-flavor") == "Google";
}

// A null pointer or a value that is not an array gives an empty list, so the result of Find can be
// passed in unchecked.
std::vector<std::string> Strings(const Document* d) {
  std::vector<std::string> out;
  if (d && d->type() == Document::Type::kArray) {
    for (const Document& item : d->Items()) out.push_back(item.Text());
  }
  return out;
}

// The e-mail in ".../serviceAccounts/<email>:generateAccessToken".
std::string TargetFromURL(const std::string& url) {
  // For "x/abc:generateAccessToken" b is 1 and e is 5, and substr(2, 3) gives "abc". The e < b
  // test keeps the unsigned subtraction from wrapping when the last slash comes after the suffix.
  size_t b = url.rfind('/');
  size_t e = url.rfind(":generateAccessToken");
  if (b == std::string::npos || e == std::string::npos || e < b) return "";
  return url.substr(b + 1, e - b - 1);
}

}  // namespace

std::string MetadataHost() {
  std::string host = base::Getenv("GCE_METADATA_HOST");
  return host.empty() ? "169.254.169.254" : host;
}

// Only the impersonated token is cached by this wrapper. The base is used as given, so a caller
// who wants its token cached too must pass a source that does so.
std::shared_ptr<TokenSource> NewImpersonatedTokenSource(std::shared_ptr<TokenSource> base,
                                                        std::string target_principal,
                                                        std::vector<std::string> delegates,
                                                        const httpclient::Client& http,
                                                        std::string url) {
  return Reuse(std::make_shared<ImpersonatedSource>(std::move(base), std::move(target_principal),
                                                    std::move(delegates), http, std::move(url)));
}

// Fills a local Credentials and moves it to out as the last step, so a failed call leaves out as
// it was. No token is requested here; network errors first show in GetToken.
base::Error CredentialsFromJSON(std::string_view json, std::string_view expected_type,
                                const httpclient::Client& http, Credentials* out) {
  Document doc;
  // Bad JSON and valid JSON of another kind, such as an array, share one message; only the second
  // needs the substitute reason.
  if (auto err = Document::Parse(json, &doc); err || doc.type() != Document::Type::kObject) {
    return base::Errorf("google: invalid credentials JSON: %v",
                        err ? err : base::New("not an object"));
  }
  Credentials c;
  c.Type = doc.StringMember("type");
  c.ProjectID = doc.StringMember("project_id");
  c.QuotaProjectID = doc.StringMember("quota_project_id");
  // Compared before any source is built, so a document of an undeclared type is refused before its
  // key or URLs are used.
  if (!expected_type.empty() && c.Type != expected_type) {
    return base::Errorf("google: credentials type %q does not match the declared %q", c.Type,
                        std::string(expected_type));
  }
  // Serves the service-account and authorized-user types only; an external account reads its own
  // "token_url" member when it asks for a token.
  std::string token_url = doc.StringMember("token_uri");
  if (token_url.empty()) token_url = kDefaultTokenURL;
  if (c.Type == "service_account") {
    std::shared_ptr<crypto::PrivateKey> key;
    if (doc.StringMember("client_email").empty())
      return base::New("google: service account document has no client_email");
    // The key is parsed now, so a damaged one fails while loading and not at the first token
    // request. The source then shares the parsed key.
    if (auto err = crypto::PrivateKey::FromPEM(doc.StringMember("private_key"), &key)) {
      return base::Errorf("google: could not parse the service account's private key: %w", err);
    }
    c.Source = Reuse(std::make_shared<ServiceAccountSource>(doc.StringMember("client_email"),
                                                            doc.StringMember("private_key_id"), key,
                                                            token_url, http));
  } else if (c.Type == "authorized_user") {
    if (doc.StringMember("refresh_token").empty())
      return base::New("google: authorized user document has no refresh_token");
    c.Source = Reuse(std::make_shared<RefreshTokenSource>(
        doc.StringMember("client_id"), doc.StringMember("client_secret"),
        doc.StringMember("refresh_token"), token_url, http));
  } else if (c.Type == "external_account") {
    if (doc.StringMember("audience").empty())
      return base::New("google: external account document has no audience");
    // The exchanged token is cached on its own, and with an impersonation URL the second token is
    // cached as well. Renewing the outer one can therefore reuse an inner one that is still valid.
    std::shared_ptr<TokenSource> source = Reuse(std::make_shared<ExternalAccountSource>(doc, http));
    if (std::string url = doc.StringMember("service_account_impersonation_url"); !url.empty()) {
      source = NewImpersonatedTokenSource(source, TargetFromURL(url), {}, http, url);
    }
    c.Source = source;
  } else if (c.Type == "impersonated_service_account") {
    // Both members are required: without the source there is nothing to authorise the call, and
    // without the URL there is no account to ask for.
    const Document* src = doc.Find("source_credentials");
    std::string url = doc.StringMember("service_account_impersonation_url");
    if (src == nullptr || url.empty()) {
      return base::New(
          "google: impersonated service account document lacks source_credentials or its URL");
    }
    // The nested document is turned back into text so that this function can read it by calling
    // itself. The empty expected type admits any supported kind, including another impersonation.
    std::string src_json;
    (void)src->Encode(&src_json, false);
    Credentials base_creds;
    if (auto err = CredentialsFromJSON(src_json, "", http, &base_creds)) return err;
    // Only the source of the nested credentials is kept; the type and the project names stay those
    // of the outer document.
    c.Source = NewImpersonatedTokenSource(base_creds.Source, TargetFromURL(url),
                                          Strings(doc.Find("delegates")), http, url);
  } else {
    return base::Errorf("google: unknown credential type: %q", c.Type);
  }
  *out = std::move(c);
  return base::Error();
}

// The first place that is configured decides. If the document found there cannot be used, its
// error is returned and the later places are not tried, so a broken setup does not silently switch
// identity.
base::Error FindDefaultCredentials(const httpclient::Client& http, Credentials* out) {
  std::string data;
  if (std::string path = base::Getenv("GOOGLE_APPLICATION_CREDENTIALS"); !path.empty()) {
    if (!ReadFile(path, &data)) {
      return base::Errorf(
          "google: error getting credentials using GOOGLE_APPLICATION_CREDENTIALS environment "
          "variable: open %s: cannot read the file",
          path);
    }
    if (auto err = CredentialsFromJSON(data, "", http, out)) {
      return base::Errorf(
          "google: error getting credentials using GOOGLE_APPLICATION_CREDENTIALS environment "
          "variable: %w",
          err);
    }
    return base::Error();
  }
  std::string home = base::Getenv("HOME");
  // Unlike a path set in the variable, a well-known file that cannot be opened is no error, and
  // the search goes on. Without HOME no path is built at all.
  if (!home.empty() &&
      ReadFile(home + "/.config/gcloud/application_default_credentials.json", &data)) {
    if (auto err = CredentialsFromJSON(data, "", http, out)) {
      return base::Errorf("google: error getting credentials using well-known file: %w", err);
    }
    return base::Error();
  }
  // The probe comes last because it uses the network and may take up to its time-out on a machine
  // without a metadata server. The credentials it leads to carry no project names.
  if (OnGCE()) {
    *out = Credentials{"gce_metadata", "", "", Reuse(std::make_shared<MetadataSource>())};
    return base::Error();
  }
  return base::New(
      "google: could not find default credentials. See "
      "https://cloud.google.com/docs/authentication/external/set-up-adc for more information");
}

}  // namespace norq::cloud::google
