/*
 * Turns the two queue operations into JSON request bodies, passes them to a signing JSON client
 * and decodes the answers into the caller's structs. Both operations go through Call, which
 * reports a missing region before any request is made. A failed call or an answer that is not JSON
 * comes back as the returned error, while entries refused one by one are plain data in the output.
 * Bodies are built by hand, so the order of members is the order in which the code appends them.
 */
#include "analytics/ulvos/exporters/sqs_client.h"

#include "cloud/aws/api_error.h"
#include "cloud/aws/json_protocol.h"
#include "encoding/json/document.h"
#include "encoding/json/string_codec.h"

namespace norq::analytics::ulvos::exporters {

namespace {

using encoding::json::Document;

constexpr const char kServiceName[] = "SQS";

// Chooses the comma by looking at the last byte, so out must already hold the opening brace: "{"
// becomes {"QueueName":"analytics" without a comma, and the next member gets one. An empty out
// would make back() undefined.
void AppendMember(std::string& out, std::string_view key, std::string_view value) {
  if (out.back() != '{') out += ',';
  encoding::json::AppendQuoted(out, key, false);
  out += ':';
  encoding::json::AppendQuoted(out, value, false);
}

class AWSSQSClient final : public SQSSendMessageBatchAPI {
 public:
  AWSSQSClient(const cloud::aws::Config& cfg, const std::string& endpoint)
      : region_missing_(cfg.Region.empty() && endpoint.empty()),
        json_({kServiceName, "sqs", "AmazonSQS", "1.0"}, cfg.Region, endpoint, cfg.Credentials,
              cfg.HTTP) {}

  base::Error GetQueueUrl(const base::Context& ctx, const std::string& queueName,
                          std::string* queueURL) override {
    std::string request = "{";
    AppendMember(request, "QueueName", queueName);
    request += '}';
    std::string answer;
    if (auto err = Call(ctx, "GetQueueUrl", request, &answer)) return err;
    Document doc;
    if (auto err = Document::Parse(answer, &doc)) {
      return cloud::aws::OperationError(kServiceName, "GetQueueUrl", err);
    }
    *queueURL = doc.StringMember("QueueUrl");
    // A success therefore implies a non-empty URL, which callers can store without checking it
    // again.
    if (queueURL->empty()) {
      return cloud::aws::OperationError(kServiceName, "GetQueueUrl",
                                        base::New("the answer holds no QueueUrl"));
    }
    return {};
  }

  base::Error SendMessageBatch(const base::Context& ctx, const SendMessageBatchInput& in,
                               SendMessageBatchOutput* out) override {
    std::string answer;
    if (auto err = Call(ctx, "SendMessageBatch", sendMessageBatchRequestJSON(in), &answer)) {
      return err;
    }
    Document doc;
    if (auto err = Document::Parse(answer, &doc)) {
      return cloud::aws::OperationError(kServiceName, "SendMessageBatch", err);
    }
    *out = {};
    // A list that is absent or not an array leaves its vector empty and is not reported as an
    // error.
    if (const Document* ok = doc.ObjectMember("Successful");
        ok && ok->type() == Document::Type::kArray) {
      for (const Document& e : ok->Items()) out->Successful.push_back(e.StringMember("Id"));
    }
    if (const Document* failed = doc.ObjectMember("Failed");
        failed && failed->type() == Document::Type::kArray) {
      for (const Document& e : failed->Items()) {
        // Only a JSON true counts as the sender's fault. A missing member or another type reads as
        // false, which leaves the entry open to being sent again.
        const Document* sender = e.ObjectMember("SenderFault");
        out->Failed.push_back(
            {e.StringMember("Id"), e.StringMember("Code"), e.StringMember("Message"),
             sender && sender->type() == Document::Type::kBool && sender->BoolValue()});
      }
    }
    return {};
  }

 private:
  base::Error Call(const base::Context& ctx, const std::string& operation,
                   const std::string& request, std::string* answer) const {
    // Checked on each call and not in the constructor, so building the client succeeds and the
    // error carries the name of the operation that needed the endpoint.
    if (region_missing_) {
      return cloud::aws::OperationError(
          kServiceName, operation,
          base::New("failed to resolve service endpoint, an AWS region is required, but was not "
                    "found"));
    }
    return json_.Call(ctx, operation, request, answer);
  }

  bool region_missing_;
  cloud::aws::JSONClient json_;
};

}  // namespace

std::unique_ptr<SQSSendMessageBatchAPI> NewSQSClient(const cloud::aws::Config& cfg,
                                                     const std::string& endpoint) {
  return std::make_unique<AWSSQSClient>(cfg, endpoint);
}

std::string sendMessageBatchRequestJSON(const SendMessageBatchInput& in) {
  std::string out = "{\"Entries\":[";
  for (size_t i = 0; i < in.Entries.size(); ++i) {
    const SendMessageBatchRequestEntry& e = in.Entries[i];
    if (i > 0) out += ',';
    out += '{';
    // Written first, straight after the brace, so it needs no comma. The digit it ends with makes
    // AppendMember put one before Id: a delay of 5 gives {"DelaySeconds":5,"Id":...
    if (e.DelaySeconds != 0) out += "\"DelaySeconds\":" + std::to_string(e.DelaySeconds);
    AppendMember(out, "Id", e.Id);
    AppendMember(out, "MessageBody", e.MessageBody);
    if (!e.MessageDeduplicationId.empty()) {
      AppendMember(out, "MessageDeduplicationId", e.MessageDeduplicationId);
    }
    if (!e.MessageGroupId.empty()) AppendMember(out, "MessageGroupId", e.MessageGroupId);
    out += '}';
  }
  out += "],\"QueueUrl\":";
  encoding::json::AppendQuoted(out, in.QueueUrl, false);
  out += '}';
  return out;
}

}  // namespace norq::analytics::ulvos::exporters
