#include "cloud/azure/key_vault.h"

#include "base/gofmt.h"
#include "encoding/json/document.h"
#include "encoding/json/string_codec.h"

namespace norq::cloud::azure {

namespace {

using encoding::json::Document;

std::string ErrorCodeOf(const std::string& body) {
  Document doc;
  if (Document::Parse(body, &doc) || doc.type() != Document::Type::kObject) return "";
  const Document* e = doc.Find("error");
  if (e == nullptr || e->type() != Document::Type::kObject) return "";
  const Document* code = e->Find("code");
  return code && code->type() == Document::Type::kString ? code->Text() : "";
}

}  // namespace

ResponseError::ResponseError(std::string method, std::string url, http::Response resp)
    : Method(std::move(method)),
      URL(std::move(url)),
      StatusCode(resp.status),
      ErrorCode(ErrorCodeOf(resp.body)),
      RawResponse(std::move(resp)) {}

std::string ResponseError::Message() const {
  std::string out = base::Sprintf("%s %s: RESPONSE %d", Method, URL, int64_t(StatusCode));
  if (!ErrorCode.empty()) out += ": " + ErrorCode;
  return out;
}

SecretsClient::SecretsClient(std::string vault_url, std::shared_ptr<TokenCredential> credential,
                             http::Client http)
    : vault_url_(std::move(vault_url)), credential_(std::move(credential)), http_(std::move(http)) {
  while (!vault_url_.empty() && vault_url_.back() == '/') vault_url_.pop_back();
}

base::Error SecretsClient::Do(const base::Context& ctx, http::Request req,
                              http::Response* resp) const {
  AccessToken token;
  if (auto err = credential_->GetToken(ctx, kKeyVaultScope, &token)) return err;
  req.headers.emplace_back("Authorization", "Bearer " + token.Token);
  req.headers.emplace_back("Accept", "application/json");
  if (auto err = http_.Do(ctx, req, resp)) return err;
  if (resp->status / 100 != 2) {
    std::string url = req.url.substr(0, req.url.find('?'));
    return base::Error::From<ResponseError>(req.method, url, std::move(*resp));
  }
  return base::Error();
}

base::Error SecretsClient::GetSecret(const base::Context& ctx, const std::string& name,
                                     const std::string& version,
                                     std::optional<std::string>* value) const {
  http::Request req{"GET",
                    vault_url_ + "/secrets/" + http::PercentEncode(name) + "/" +
                        http::PercentEncode(version) + "?api-version=" + kKeyVaultAPIVersion,
                    {},
                    ""};
  http::Response resp;
  if (auto err = Do(ctx, req, &resp)) return err;
  Document doc;
  if (auto err = Document::Parse(resp.body, &doc))
    return base::Errorf("key vault: cannot parse the answer: %v", err);
  value->reset();
  if (const Document* v = doc.type() == Document::Type::kObject ? doc.Find("value") : nullptr;
      v && v->type() == Document::Type::kString) {
    *value = v->Text();
  }
  return base::Error();
}

base::Error SecretsClient::SetSecret(const base::Context& ctx, const std::string& name,
                                     const std::string& value) const {
  std::string body = "{\"value\":";
  encoding::json::AppendQuoted(body, value, false);
  body += "}";
  http::Request req{
      "PUT",
      vault_url_ + "/secrets/" + http::PercentEncode(name) + "?api-version=" + kKeyVaultAPIVersion,
      {{"Content-Type", "application/json"}},
      body};
  http::Response resp;
  return Do(ctx, req, &resp);
}

}  // namespace norq::cloud::azure
