/*
 * Obtains temporary role credentials by posting a form to a region's STS endpoint and picking the
 * answer apart. Both providers build the form, send it and hand the response to ReadAnswer, which
 * yields either credentials with an expiry or an error. They differ in their proof: one first asks
 * its base provider for keys and signs the request, the other puts the content of a token file in
 * the form. The XML is read with plain text searches, not a parser.
 */
#include "cloud/aws/sts.h"

#include <fstream>
#include <sstream>

#include "base/gofmt.h"
#include "cloud/aws/api_error.h"
#include "cloud/aws/sigv4.h"
#include "neturl/escape.h"

namespace norq::cloud::aws {

namespace {

constexpr char kSTS[] = "STS";

// Makes one pass and does not look at its own output again, so "&amp;lt;" gives the text "&lt;"
// and not "<".
std::string DecodeEntities(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out.push_back(s[i]);
      continue;
    }
    size_t semi = s.find(';', i);
    std::string ent = semi == std::string::npos ? "" : s.substr(i + 1, semi - i - 1);
    const char* rep = ent == "amp"    ? "&"
                      : ent == "lt"   ? "<"
                      : ent == "gt"   ? ">"
                      : ent == "quot" ? "\""
                      : ent == "apos" ? "'"
                                      : nullptr;
    // An unknown or unfinished entity stays as written: its "&" is copied and the loop goes on
    // with the next character.
    if (rep == nullptr) {
      out.push_back('&');
      continue;
    }
    out += rep;
    i = semi;
  }
  return out;
}

// Reads the <Credentials> of an STS answer, or the error it reports.
base::Error ReadAnswer(const std::string& operation, const httpclient::Response& resp,
                       Credentials* out) {
  if (resp.status / 100 != 2) {
    std::string code = XMLText(resp.body, "Code");
    // A body without a Code element, such as a proxy's error page, still yields a code like "HTTP
    // 502".
    if (code.empty()) code = base::Sprintf("HTTP %d", int64_t(resp.status));
    std::string request_id = resp.Header("x-amzn-requestid");
    if (request_id.empty()) request_id = XMLText(resp.body, "RequestId");
    return base::Error::From<APIError>(kSTS, operation, resp.status, request_id, code,
                                       XMLText(resp.body, "Message"));
  }
  bool found = false;
  // The keys are looked up inside this element, so elements of the same name elsewhere in the
  // answer cannot be taken for them.
  std::string creds = XMLText(resp.body, "Credentials", &found);
  Credentials c;
  c.AccessKeyID = XMLText(creds, "AccessKeyId");
  c.SecretAccessKey = XMLText(creds, "SecretAccessKey");
  c.SessionToken = XMLText(creds, "SessionToken");
  c.Source = "AssumeRoleProvider";
  c.CanExpire = true;
  if (!found || c.AccessKeyID.empty() || c.SecretAccessKey.empty()) {
    return OperationError(kSTS, operation, base::New("answer holds no credentials"));
  }
  // CanExpire is already true, so an expiry that cannot be read must fail here; otherwise the
  // credentials would carry a meaningless Expires.
  if (auto err = base::ParseRFC3339(XMLText(creds, "Expiration"), &c.Expires)) {
    return OperationError(kSTS, operation, base::Errorf("invalid Expiration: %w", err));
  }
  *out = c;
  return base::Error();
}

std::string SessionName(const std::string& given) {
  return given.empty() ? base::Sprintf("norq-%d", base::Time::Now().UnixNano()) : given;
}

}  // namespace

std::string STSEndpoint(const std::string& region) {
  return "https://sts." + region + ".amazonaws.com";
}

// Matches the opening tag literally: an element with attributes, a prefix or the self-closing form
// counts as absent. The first closing tag after it ends the text, so an element nested in one of
// the same name would cut it short. Use found to tell an empty element from a missing one.
std::string XMLText(const std::string& xml, const std::string& tag, bool* found) {
  if (found) *found = false;
  const std::string open = "<" + tag + ">";
  size_t b = xml.find(open);
  if (b == std::string::npos) return "";
  b += open.size();
  size_t e = xml.find("</" + tag + ">", b);
  if (e == std::string::npos) return "";
  if (found) *found = true;
  return DecodeEntities(xml.substr(b, e - b));
}

// Shares ownership of base, which must not be null: Retrieve calls it unchecked.
AssumeRoleProvider::AssumeRoleProvider(std::shared_ptr<CredentialsProvider> base,
                                       std::string region, AssumeRoleOptions options,
                                       httpclient::Client http)
    : base_(std::move(base)),
      region_(std::move(region)),
      options_(std::move(options)),
      http_(std::move(http)) {}

// Asks the base provider on each call, so a request is signed with the keys that provider returns
// at that time.
base::Error AssumeRoleProvider::Retrieve(const base::Context& ctx, Credentials* out) {
  Credentials base_creds;
  if (auto err = base_->Retrieve(ctx, &base_creds)) {
    return OperationError(kSTS, "AssumeRole",
                          base::Errorf("failed to retrieve credentials: %w", err));
  }
  // The duration is sent in seconds: the default of 15 minutes becomes "900".
  std::vector<std::pair<std::string, std::string>> form = {
      {"Action", "AssumeRole"},
      {"DurationSeconds", base::Sprintf("%d", int64_t(options_.Duration.Seconds()))},
      {"RoleArn", options_.RoleARN},
      {"RoleSessionName", SessionName(options_.RoleSessionName)},
  };
  if (!options_.ExternalID.empty()) form.emplace_back("ExternalId", options_.ExternalID);
  form.emplace_back("Version", "2011-06-15");
  httpclient::Request req;
  req.method = "POST";
  req.url = STSEndpoint(region_) + "/";
  // Body and Content-Type must be in place before SignRequest, which hashes the one and signs the
  // other; changing either afterwards would invalidate the signature.
  req.body = neturl::FormEncode(form);
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
  SignRequest(&req, base_creds, region_, "sts", base::Time::Now());
  httpclient::Response resp;
  if (auto err = http_.Do(ctx, req, &resp)) return OperationError(kSTS, "AssumeRole", err);
  return ReadAnswer("AssumeRole", resp, out);
}

WebIdentityRoleProvider::WebIdentityRoleProvider(std::string region, std::string role_arn,
                                                 std::string token_file, std::string session_name,
                                                 httpclient::Client http)
    : region_(std::move(region)),
      role_arn_(std::move(role_arn)),
      token_file_(std::move(token_file)),
      session_name_(std::move(session_name)),
      http_(std::move(http)) {}

// Opens the token file on each call, so a token replaced on disk is used by the next fetch.
base::Error WebIdentityRoleProvider::Retrieve(const base::Context& ctx, Credentials* out) {
  std::ifstream f(token_file_, std::ios::binary);
  if (!f) return base::Errorf("failed to read web identity token file %q", token_file_);
  std::stringstream ss;
  ss << f.rdbuf();
  httpclient::Request req;
  req.method = "POST";
  req.url = STSEndpoint(region_) + "/";
  req.body = neturl::FormEncode({{"Action", "AssumeRoleWithWebIdentity"},
                                 {"RoleArn", role_arn_},
                                 {"RoleSessionName", SessionName(session_name_)},
                                 {"Version", "2011-06-15"},
                                 {"WebIdentityToken", ss.str()}});
  // Sent without SignRequest: STS accepts this action unsigned, with the token in the form as
  // proof.
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
  httpclient::Response resp;
  if (auto err = http_.Do(ctx, req, &resp)) {
    return OperationError(kSTS, "AssumeRoleWithWebIdentity", err);
  }
  return ReadAnswer("AssumeRoleWithWebIdentity", resp, out);
}

}  // namespace norq::cloud::aws
