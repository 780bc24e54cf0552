/*
 * Sends signed JSON POSTs and turns each answer into a body or an error. The constructor settles
 * the endpoint once; a bad region is kept as an error that Call returns before it fetches
 * credentials. Otherwise Call retrieves credentials, builds the request, signs it and sends it. An
 * answer outside 2xx is reduced to a code and a message inside an APIError.
 */
#include "cloud/aws/json_protocol.h"

#include "base/gofmt.h"
#include "cloud/aws/api_error.h"
#include "cloud/aws/region.h"
#include "cloud/aws/sigv4.h"
#include "encoding/json/document.h"

namespace norq::cloud::aws {

namespace {

using encoding::json::Document;

// Returns the first of the two keys that holds a string, so that either spelling of a field is
// found; a document that is not an object gives an empty string.
std::string Member(const Document& doc, std::string_view a, std::string_view b) {
  if (doc.type() != Document::Type::kObject) return "";
  for (std::string_view key : {a, b}) {
    const Document* d = doc.Find(key);
    if (d && d->type() == Document::Type::kString) return d->Text();
  }
  return "";
}

// "aws.protocoltests#ValidationException" or "Code:http://..." name the
// code after "#" and before ":".
std::string CleanCode(std::string code) {
  if (size_t colon = code.find(':'); colon != std::string::npos) code = code.substr(0, colon);
  if (size_t hash = code.rfind('#'); hash != std::string::npos) code = code.substr(hash + 1);
  return code;
}

}  // namespace

JSONClient::JSONClient(JSONService service, std::string region, std::string endpoint,
                       std::shared_ptr<CredentialsProvider> credentials, httpclient::Client http)
    : service_(std::move(service)),
      region_(std::move(region)),
      endpoint_(std::move(endpoint)),
      credentials_(std::move(credentials)),
      http_(std::move(http)) {
  // A given endpoint is used without checking the region, which then names no host and only enters
  // the signature.
  if (endpoint_.empty()) {
    region_error_ = CheckRegion(region_);
    if (!region_error_) {
      endpoint_ = "https://" + service_.signing_name + "." + region_ + ".amazonaws.com";
    }
  }
  while (!endpoint_.empty() && endpoint_.back() == '/') endpoint_.pop_back();
}

base::Error JSONClient::Call(const base::Context& ctx, const std::string& operation,
                             const std::string& request, std::string* response) const {
  if (region_error_) return OperationError(service_.display_name, operation, region_error_);
  Credentials creds;
  if (auto err = credentials_->Retrieve(ctx, &creds)) {
    return OperationError(service_.display_name, operation,
                          base::Errorf("failed to retrieve credentials: %w", err));
  }
  httpclient::Request req;
  req.method = "POST";
  req.url = endpoint_ + "/";
  req.body = request;
  req.headers = {{"Content-Type", "application/x-amz-json-" + service_.json_version},
                 {"X-Amz-Target", service_.target_prefix + "." + operation}};
  // Signing follows the headers and the body, since a SigV4 signature covers both.
  SignRequest(&req, creds, region_, service_.signing_name, base::Time::Now());
  httpclient::Response resp;
  if (auto err = http_.Do(ctx, req, &resp)) {
    return OperationError(service_.display_name, operation, err);
  }
  if (resp.status / 100 == 2) {
    *response = std::move(resp.body);
    return base::Error();
  }
  Document doc;
  (void)Document::Parse(resp.body, &doc);
  std::string code = resp.Header("x-amzn-errortype");
  // The header wins over the body. With a code in neither, a 503 is reported as "HTTP 503", so the
  // error still has one.
  if (code.empty()) code = Member(doc, "__type", "code");
  code = CleanCode(code);
  if (code.empty()) code = base::Sprintf("HTTP %d", int64_t(resp.status));
  return base::Error::From<APIError>(service_.display_name, operation, resp.status,
                                     resp.Header("x-amzn-requestid"), code,
                                     Member(doc, "message", "Message"));
}

}  // namespace norq::cloud::aws
