/*
 * Carries out the Secret Manager operations over REST and reports each failed call as a
 * StatusError with a gRPC code. An operation builds a path and a JSON body and passes them to
 * Call, which fetches a token, sends the request and sorts the answer into a body or an error. The
 * status name in an error answer takes precedence over the HTTP status. The client's options are
 * only read after construction, so calls share no changing state. The checksum is computed apart
 * from the client, and callers pass it in with the payload.
 */
#include "kv/providers/gcp/secret_manager.h"

#include <array>
#include <map>

#include "base/gofmt.h"
#include "cloud/crypto/crypto.h"
#include "encoding/json/document.h"
#include "encoding/json/string_codec.h"
#include "neturl/escape.h"

namespace norq::kv::providers::gcp {

namespace {

using encoding::json::Document;

// Indexed by the numeric value of Code, so the order has to follow the enum: NotFound is 5 and
// entry 5 is "NotFound". A new code needs an entry here too, or Message reads past the end.
constexpr std::array<const char*, 17> kCodeNames = {
    "OK",       "Canceled",       "Unknown",          "InvalidArgument",   "DeadlineExceeded",
    "NotFound", "AlreadyExists",  "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
    "Aborted",  "OutOfRange",     "Unimplemented",    "Internal",          "Unavailable",
    "DataLoss", "Unauthenticated"};

// The lookup table of the CRC-32 with the Castagnoli polynomial.
const std::array<uint32_t, 256> castagnoli = [] {
  // Entry i is what the byte i turns into after eight steps, lowest bit first, which is why the
  // polynomial is in its bit-reversed form. For i = 128, seven shifts leave 1 and the eighth step
  // gives 0x82F63B78.
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0x82F63B78u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

// The REST answers name the status as its upper-case enum name.
Code CodeFromName(const std::string& name) {
  // "OK" is left out on purpose of the lookup's result: an error answer that names it becomes
  // Unknown and cannot pass for success.
  static const std::map<std::string, Code> names = {
      {"CANCELLED", Code::Canceled},
      {"UNKNOWN", Code::Unknown},
      {"INVALID_ARGUMENT", Code::InvalidArgument},
      {"DEADLINE_EXCEEDED", Code::DeadlineExceeded},
      {"NOT_FOUND", Code::NotFound},
      {"ALREADY_EXISTS", Code::AlreadyExists},
      {"PERMISSION_DENIED", Code::PermissionDenied},
      {"RESOURCE_EXHAUSTED", Code::ResourceExhausted},
      {"FAILED_PRECONDITION", Code::FailedPrecondition},
      {"ABORTED", Code::Aborted},
      {"OUT_OF_RANGE", Code::OutOfRange},
      {"UNIMPLEMENTED", Code::Unimplemented},
      {"INTERNAL", Code::Internal},
      {"UNAVAILABLE", Code::Unavailable},
      {"DATA_LOSS", Code::DataLoss},
      {"UNAUTHENTICATED", Code::Unauthenticated}};
  auto it = names.find(name);
  return it == names.end() ? Code::Unknown : it->second;
}

// The code HTTP statuses map to when an answer names none.
Code CodeFromHTTP(long status) {
  // A 409 can also mean that the resource already exists. Only the status name in the body tells
  // that apart from Aborted, and Set depends on the difference.
  switch (status) {
    case 400:
      return Code::InvalidArgument;
    case 401:
      return Code::Unauthenticated;
    case 403:
      return Code::PermissionDenied;
    case 404:
      return Code::NotFound;
    case 409:
      return Code::Aborted;
    case 429:
      return Code::ResourceExhausted;
    case 501:
      return Code::Unimplemented;
    case 503:
      return Code::Unavailable;
    case 504:
      return Code::DeadlineExceeded;
    default:
      // A 500 or 502 becomes Internal; an unlisted status below 500, such as 302, becomes Unknown.
      return status >= 500 ? Code::Internal : Code::Unknown;
  }
}

// Gives "" for a missing member, a member that is not a string and a d that is not an object, so
// callers cannot tell these from an empty string.
std::string Str(const Document& d, std::string_view key) {
  const Document* v = d.type() == Document::Type::kObject ? d.Find(key) : nullptr;
  return v && v->type() == Document::Type::kString ? v->Text() : "";
}

class restClient final : public secretManagerClient {
 public:
  explicit restClient(ClientOptions o) : o_(std::move(o)) {}

  base::Error AccessSecretVersion(const base::Context& ctx, const std::string& name,
                                  std::optional<SecretPayload>* payload) override {
    std::string body;
    if (auto err = Call(ctx, "GET", "/v1/" + name + ":access", "", &body)) return err;
    Document doc;
    if (auto err = Document::Parse(body, &doc)) {
      return base::Error::From<StatusError>(Code::Internal,
                                            "cannot parse the answer: " + err.Message());
    }
    // Drops what the caller's variable held before, so an old payload cannot pass for this answer.
    // Errors returned above leave it untouched.
    payload->reset();
    const Document* p = doc.type() == Document::Type::kObject ? doc.Find("payload") : nullptr;
    // An answer without a payload is a success here; the provider turns it into its "nil payload"
    // error.
    if (p == nullptr || p->type() != Document::Type::kObject) return base::Error();
    SecretPayload out;
    // Decoding goes into a local value, so a failure leaves *payload empty rather than half
    // filled.
    if (auto err = cloud::crypto::DecodeBase64(Str(*p, "data"), &out.Data)) {
      return base::Error::From<StatusError>(Code::Internal, "payload data: " + err.Message());
    }
    // int64 members travel as decimal strings in JSON.
    if (const Document* crc = p->Find("dataCrc32c"); crc && !crc->IsNull()) {
      // A missing or null member leaves DataCrc32c unset, which is not the same as a checksum of
      // 0.
      out.DataCrc32c = std::atoll(crc->Text().c_str());
    }
    *payload = std::move(out);
    return base::Error();
  }

  base::Error AddSecretVersion(const base::Context& ctx, const std::string& secret_name,
                               const SecretPayload& payload) override {
    // Base64 text holds no quotes or backslashes, so it can be put into the JSON without escaping.
    std::string body = "{\"payload\":{\"data\":\"" + cloud::crypto::Base64(payload.Data) + "\"";
    // Sent as a quoted decimal: for the data "123456789" the member is "dataCrc32c":"3808858755".
    if (payload.DataCrc32c) body += base::Sprintf(",\"dataCrc32c\":\"%d\"", *payload.DataCrc32c);
    body += "}}";
    std::string answer;
    return Call(ctx, "POST", "/v1/" + secret_name + ":addVersion", body, &answer);
  }

  base::Error CreateSecret(const base::Context& ctx, const std::string& parent,
                           const std::string& secret_id, bool replication_automatic) override {
    std::string body = replication_automatic ? R"({"replication":{"automatic":{}}})" : "{}";
    std::string answer;
    // The ID is a query value here, where a character such as & would otherwise end it early.
    return Call(ctx, "POST",
                "/v1/" + parent + "/secrets?secretId=" + neturl::PercentEncode(secret_id), body,
                &answer);
  }

  base::Error Close() override { return base::Error(); }

 private:
  base::Error Call(const base::Context& ctx, const std::string& method, const std::string& path,
                   const std::string& body, std::string* out) const {
    // The client keeps no token and asks the source on each call. If that fails, nothing is sent.
    cloud::google::Token token;
    if (auto err = o_.tokens->GetToken(ctx, &token)) {
      return base::Error::From<StatusError>(
          Code::Unauthenticated, "transport: per-RPC creds failed: " + err.Message(), err);
    }
    httpclient::Request req{method,
                            o_.endpoint + path,
                            {{"Authorization", token.TokenType + " " + token.AccessToken},
                             {"Content-Type", "application/json"}},
                            body};
    if (!o_.quota_project.empty())
      req.headers.emplace_back("X-Goog-User-Project", o_.quota_project);
    httpclient::Response resp;
    // An error here means there is no HTTP answer to read. Time-out and cancellation keep their
    // own codes, the rest counts as Unavailable, and the original error stays attached as the
    // cause.
    if (auto err = o_.http.Do(ctx, req, &resp)) {
      Code code = base::Is(err, base::DeadlineExceeded) ? Code::DeadlineExceeded
                  : base::Is(err, base::Canceled)       ? Code::Canceled
                                                        : Code::Unavailable;
      return base::Error::From<StatusError>(code, err.Message(), err);
    }
    // Integer division accepts 200 to 299. A redirect that gets this far is an error.
    if (resp.status / 100 == 2) {
      *out = std::move(resp.body);
      return base::Error();
    }
    // An error body need not be JSON, so a failed parse is ignored. Without an error object the
    // code and text come from the HTTP status.
    Document doc;
    (void)Document::Parse(resp.body, &doc);
    const Document* e = doc.type() == Document::Type::kObject ? doc.Find("error") : nullptr;
    Code code = CodeFromHTTP(resp.status);
    std::string msg = base::Sprintf("HTTP status %d", int64_t(resp.status));
    if (e && e->type() == Document::Type::kObject) {
      // A 409 with "ALREADY_EXISTS" changes from Aborted to AlreadyExists here. A name missing
      // from the map gives Unknown, even when the HTTP status alone would have said more.
      if (std::string s = Str(*e, "status"); !s.empty()) code = CodeFromName(s);
      if (std::string m = Str(*e, "message"); !m.empty()) msg = m;
    }
    return base::Error::From<StatusError>(code, msg);
  }

  ClientOptions o_;
};

}  // namespace

std::string StatusError::Message() const {
  return base::Sprintf("rpc error: code = %s desc = %s", kCodeNames[static_cast<int>(code_)],
                       desc_);
}

std::vector<base::Error> StatusError::Causes() const {
  // Without a cause the list is empty, so that no nil error appears in it.
  if (!cause_) return {};
  return {cause_};
}

Code CodeOf(const base::Error& err) {
  if (!err) return Code::OK;
  const StatusError* s = base::As<StatusError>(err);
  return s ? s->code() : Code::Unknown;
}

uint32_t CRC32C(std::string_view data) {
  // Starting from all ones makes leading zero bytes count. With empty data the final XOR cancels
  // the start value and the result is 0.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = castagnoli[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::unique_ptr<secretManagerClient> NewRESTClient(ClientOptions options) {
  return std::make_unique<restClient>(std::move(options));
}

}  // namespace norq::kv::providers::gcp
