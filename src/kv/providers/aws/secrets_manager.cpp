/*
 * Turns secret reads and writes into JSON calls to AWS Secrets Manager and turns the replies back
 * into values. Each operation builds its request body with Object and hands it to the JSON client,
 * which is the only member. CreateSecret and PutSecretValue drop the reply and pass on just the
 * error, while GetSecretValue parses the reply into its output.
 */
#include "kv/providers/aws/secrets_manager.h"

#include "base/gofmt.h"
#include "cloud/crypto/crypto.h"
#include "encoding/json/document.h"
#include "encoding/json/string_codec.h"

namespace norq::kv::providers::aws {

namespace {

using encoding::json::Document;

// A JSON object of the non-empty string members, in the given order.
std::string Object(std::initializer_list<std::pair<const char*, const std::string*>> members) {
  std::string out = "{";
  // The members are pointers to the callers' strings, which must outlive this call. With SecretId
  // "db", an empty VersionId and VersionStage "AWSCURRENT" the result is
  // {"SecretId":"db","VersionStage":"AWSCURRENT"}.
  for (const auto& [name, value] : members) {
    if (value->empty()) continue;
    // A length above 1 means a member already follows the brace. Counting loop rounds instead
    // would put a stray comma after a skipped first member.
    if (out.size() > 1) out.push_back(',');
    encoding::json::AppendQuoted(out, name, false);
    out.push_back(':');
    encoding::json::AppendQuoted(out, *value, false);
  }
  return out + "}";
}

class client final : public secretsManagerAPI {
 public:
  explicit client(cloud::aws::JSONClient c) : c_(std::move(c)) {}

  base::Error CreateSecret(const base::Context& ctx, const std::string& name,
                           const std::string& secret_string) override {
    std::string resp;
    return c_.Call(ctx, "CreateSecret", Object({{"Name", &name}, {"SecretString", &secret_string}}),
                   &resp);
  }

  base::Error GetSecretValue(const base::Context& ctx, const GetSecretValueInput& in,
                             GetSecretValueOutput* out) override {
    std::string resp;
    if (auto err = c_.Call(ctx, "GetSecretValue",
                           Object({{"SecretId", &in.SecretId},
                                   {"VersionId", &in.VersionId},
                                   {"VersionStage", &in.VersionStage}}),
                           &resp)) {
      return err;
    }
    Document doc;
    // A body that parses but is, say, an array leaves err empty, so the message below needs its
    // own text for that case.
    if (auto err = Document::Parse(resp, &doc); err || doc.type() != Document::Type::kObject) {
      return base::Errorf(
          "operation error Secrets Manager: GetSecretValue, deserialization failed: %v",
          err ? err : base::New("answer is not a JSON object"));
    }
    *out = GetSecretValueOutput();
    // The output was just reset, so a missing, null or non-string member leaves its optional
    // unset, while "" gives a present, empty value.
    if (const Document* s = doc.Find("SecretString"); s && s->type() == Document::Type::kString) {
      out->SecretString = s->Text();
    }
    // JSON cannot carry raw bytes, so the binary form arrives as base64 text and is decoded here.
    if (const Document* b = doc.Find("SecretBinary"); b && b->type() == Document::Type::kString) {
      std::string bytes;
      if (auto err = cloud::crypto::DecodeBase64(b->Text(), &bytes)) {
        return base::Errorf(
            "operation error Secrets Manager: GetSecretValue, deserialization failed: %w", err);
      }
      out->SecretBinary = std::move(bytes);
    }
    return base::Error();
  }

  base::Error PutSecretValue(const base::Context& ctx, const std::string& secret_id,
                             const std::string& secret_string) override {
    std::string resp;
    return c_.Call(ctx, "PutSecretValue",
                   Object({{"SecretId", &secret_id}, {"SecretString", &secret_string}}), &resp);
  }

 private:
  cloud::aws::JSONClient c_;
};

}  // namespace

std::unique_ptr<secretsManagerAPI> NewSecretsManagerClient(cloud::aws::JSONClient c) {
  return std::make_unique<client>(std::move(c));
}

}  // namespace norq::kv::providers::aws
