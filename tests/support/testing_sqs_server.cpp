/*
 * Plays Amazon SQS for tests from inside one HTTP handler. A request's headers are split and its
 * signature is recomputed and compared; then the body is parsed and the operation chosen, and the
 * answer is JSON in the service's form. Tests set up credentials, queues and planned failures
 * first, and each batch call that gets far enough uses up the next planned failure. Every request
 * is recorded with its refusal reason, if any, so Calls() shows refused ones too. One mutex covers
 * all this state, held by Handle from the signature check to the answer. ULIDTime stands apart and
 * uses none of it.
 */
#include "testing_sqs_server.h"

#include "base/ascii.h"
#include "base/time.h"
#include "cloud/aws/sigv4.h"
#include "encoding/json/document.h"
#include "encoding/json/string_codec.h"

namespace norq::analytics::ulvos::testing {

namespace {

using encoding::json::Document;

// The header lines of a request head (after its request line), names
// lower-cased, in the order received.
std::vector<std::pair<std::string, std::string>> HeaderLines(const std::string& head) {
  std::vector<std::pair<std::string, std::string>> out;
  // pos rests on the CRLF in front of the line to be read, so the search begins at the end of the
  // request line. The loop ends when no text follows that CRLF.
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const size_t next = head.find("\r\n", pos + 2);
    const std::string line =
        head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      out.emplace_back(base::ToLowerASCII(line.substr(0, colon)),
                       std::string(base::TrimASCII(line.substr(colon + 1), " \t")));
    }
    pos = next;
  }
  return out;
}

std::string HeaderValue(const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::string& name) {
  // The first of several equal headers wins. The name has to be given in lower case, because
  // HeaderLines lower-cases what it stores.
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return "";
}

std::string Text(const Document& d, std::string_view key) {
  // Find is reached only for an object, so an entry that is an array or a bare value reads as
  // empty text. Numbers count as well as strings, which lets DelaySeconds arrive as a JSON number.
  const Document* v = d.type() == Document::Type::kObject ? d.Find(key) : nullptr;
  return v && (v->type() == Document::Type::kString || v->type() == Document::Type::kNumber)
             ? v->Text()
             : "";
}

std::string Quoted(std::string_view s) {
  std::string out;
  encoding::json::AppendQuoted(out, s, false);
  return out;
}

// The service answers in its own JSON dialect and names each request.
httpclient::testing::HTTPAnswer JSONAnswer(int status, std::string body) {
  return {status, std::move(body), "application/x-amz-json-1.0", "x-amzn-RequestId: standin-1\r\n"};
}

std::string ErrorBody(const std::string& code, const std::string& message) {
  return "{\"__type\":\"com.amazonaws.sqs#" + code + "\",\"message\":" + Quoted(message) + "}";
}

}  // namespace

SQSServer::SQSServer(std::string region) : region_(std::move(region)) {
  // The handler holds this, so the object must stay where it is. The other fields are declared
  // before listener_ and therefore exist by now.
  listener_.Handle(
      [this](const httpclient::testing::HTTPRequest& request) { return Handle(request); });
}

void SQSServer::AddCredentials(const std::string& access_key, const std::string& secret) {
  std::lock_guard lock(mu_);
  secrets_[access_key] = secret;
}

std::string SQSServer::AddQueue(const std::string& name) {
  const std::string url = URL() + "/000000000000/" + name;
  std::lock_guard lock(mu_);
  // The whole URL is the key, and SendMessageBatch must name it exactly. Adding the same name
  // twice leaves one queue.
  queues_[url] = name;
  return url;
}

void SQSServer::RefuseNext(std::set<size_t> positions, std::set<size_t> sender_faults) {
  std::lock_guard lock(mu_);
  // Sender faults are merged in before the move, so naming a position there is enough: positions
  // {0} with sender_faults {2} refuses entries 0 and 2.
  positions.insert(sender_faults.begin(), sender_faults.end());
  refusals_.emplace_back(std::move(positions), std::move(sender_faults));
}

void SQSServer::FailForeignIdNext(std::string id) {
  std::lock_guard lock(mu_);
  foreign_failures_.push_back(std::move(id));
}

void SQSServer::FailBatchCall(size_t index, int status, std::string code) {
  std::lock_guard lock(mu_);
  failing_calls_[index] = {status, std::move(code)};
}

std::vector<SQSCall> SQSServer::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<SQSEntry> SQSServer::Accepted() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

std::string SQSServer::Verify(const std::string& head, const std::string& target,
                              const std::string& body, SQSCall* call) const {
  // Reads secrets_ without locking because Handle already holds mu_, and locking it again would
  // deadlock. The call is filled in step by step, so a refused request still shows what was read
  // before the refusal.
  const auto headers = HeaderLines(head);
  call->content_type = HeaderValue(headers, "content-type");
  call->session_token = HeaderValue(headers, "x-amz-security-token");
  const std::string auth = HeaderValue(headers, "authorization");
  const std::string date = HeaderValue(headers, "x-amz-date");
  const std::string kCredential = "Credential=", kSigned = "SignedHeaders=";
  const size_t cred = auth.find(kCredential), signed_at = auth.find(kSigned);
  if (auth.rfind("AWS4-HMAC-SHA256 ", 0) != 0 || cred == std::string::npos ||
      signed_at == std::string::npos) {
    return "no SigV4 Authorization header";
  }
  // Credential=<key>/<date>/<region>/<service>/aws4_request
  const std::string scope =
      auth.substr(cred + kCredential.size(), auth.find(',', cred) - cred - kCredential.size());
  std::vector<std::string> parts;
  // Cuts the scope at its slashes. For the last part slash is npos, and the huge count this yields
  // is clamped by substr to the rest of the text.
  for (size_t start = 0;;) {
    const size_t slash = scope.find('/', start);
    parts.push_back(scope.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // The size test comes first because it guards the indexes after it. The scope's day must equal
  // the first eight characters of X-Amz-Date.
  if (parts.size() != 5 || parts[2] != region_ || parts[3] != "sqs" || parts[4] != "aws4_request" ||
      date.substr(0, 8) != parts[1]) {
    return "credential scope " + scope + " is not for sqs in " + region_;
  }
  call->access_key = parts[0];
  const auto secret = secrets_.find(parts[0]);
  if (secret == secrets_.end()) return "unknown access key " + parts[0];
  base::Time when;
  if (base::ParseTime("20060102T150405Z", date, &when)) return "bad X-Amz-Date " + date;
  cloud::aws::SigningInput in;
  // The signature is computed for POST whatever the request line says, so a request signed for
  // another method ends here with 403, before Handle looks at its method.
  in.method = "POST";
  const size_t q = target.find('?');
  in.path = target.substr(0, q);
  if (q != std::string::npos) in.query = target.substr(q + 1);
  in.payload = body;
  const std::string names = auth.substr(signed_at + kSigned.size(),
                                        auth.find(',', signed_at) - signed_at - kSigned.size());
  // Headers are fed to the signer in the order SignedHeaders lists them. A listed header the
  // request lacks goes in with an empty value.
  for (size_t start = 0;;) {
    const size_t semi = names.find(';', start);
    const std::string name = names.substr(start, semi - start);
    in.headers.emplace_back(name, HeaderValue(headers, name));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  // The session token is the request's own, since secrets_ maps an access key to its secret only.
  cloud::aws::Credentials creds{parts[0], secret->second, call->session_token, "", false, {}};
  const std::string want = cloud::aws::Sign(in, creds, region_, "sqs", when).authorization;
  // The whole header is compared, so the order and spacing of its parts must also be what Sign
  // writes.
  if (want != auth) return "signature does not match";
  return "";
}

httpclient::testing::HTTPAnswer SQSServer::Handle(const httpclient::testing::HTTPRequest& request) {
  const std::string line = request.headers.substr(0, request.headers.find("\r\n"));
  SQSCall call;
  call.body = request.body;
  const std::string amz_target = HeaderValue(HeaderLines(request.headers), "x-amz-target");
  call.operation = amz_target.rfind("AmazonSQS.", 0) == 0 ? amz_target.substr(10) : amz_target;
  std::lock_guard lock(mu_);
  // Records the call as filled so far, then builds the error. It appends to calls_, so it may run
  // only under the lock taken above.
  const auto refuse = [&](int status, const std::string& code, const std::string& why) {
    call.refusal = why;
    calls_.push_back(call);
    return JSONAnswer(status, ErrorBody(code, why));
  };
  if (std::string why = Verify(request.headers, request.target, request.body, &call);
      !why.empty()) {
    return refuse(403, "SignatureDoesNotMatch", why);
  }
  if (line.rfind("POST ", 0) != 0 || call.content_type != "application/x-amz-json-1.0") {
    return refuse(400, "UnsupportedOperation", "not an AWS JSON 1.0 request: " + line);
  }
  Document doc;
  if (Document::Parse(request.body, &doc) || doc.type() != Document::Type::kObject) {
    return refuse(400, "InvalidParameterValue", "the body is not a JSON object");
  }
  if (call.operation == "GetQueueUrl") {
    const std::string name = Text(doc, "QueueName");
    for (const auto& [url, queue] : queues_) {
      if (queue == name) {
        calls_.push_back(call);
        return JSONAnswer(200, "{\"QueueUrl\":" + Quoted(url) + "}");
      }
    }
    return refuse(400, "QueueDoesNotExist", "The specified queue does not exist.");
  }
  if (call.operation != "SendMessageBatch") {
    return refuse(400, "UnsupportedOperation", "unknown operation " + amz_target);
  }
  call.queue_url = Text(doc, "QueueUrl");
  if (!queues_.count(call.queue_url)) {
    return refuse(400, "QueueDoesNotExist", "The specified queue does not exist.");
  }
  // Only batches with a valid signature and a known queue advance the index. A call failed here
  // leaves refusals_ and foreign_failures_ untouched for the following batch.
  if (auto failing = failing_calls_.find(batch_calls_++); failing != failing_calls_.end()) {
    return refuse(failing->second.first, failing->second.second, "refused by the stand-in");
  }
  const Document* entries = doc.Find("Entries");
  if (entries == nullptr || entries->type() != Document::Type::kArray || entries->Items().empty()) {
    return refuse(400, "EmptyBatchRequest", "There should be at least one entry in the request.");
  }
  // Entries are copied before the size check so that Calls() also shows those of an oversized
  // batch.
  for (const Document& e : entries->Items()) {
    call.entries.push_back({Text(e, "Id"), Text(e, "MessageBody"), Text(e, "DelaySeconds"),
                            Text(e, "MessageGroupId"), Text(e, "MessageDeduplicationId")});
  }
  if (call.entries.size() > 10) {
    return refuse(400, "TooManyEntriesInBatchRequest",
                  "Maximum number of entries per request are 10. You have sent " +
                      std::to_string(call.entries.size()) + ".");
  }
  std::set<size_t> refused, sender;
  // Taken only once the batch has passed the checks above; an empty or oversized batch does not
  // use up a planned refusal.
  if (!refusals_.empty()) {
    refused = std::move(refusals_.front().first);
    sender = std::move(refusals_.front().second);
    refusals_.erase(refusals_.begin());
  }
  std::string ok, failed;
  // A foreign failure waits while the call has refusals of its own. After RefuseNext({1}) and
  // FailForeignIdNext("x"), the first batch refuses entry 1 and the second reports "x".
  if (refused.empty() && !foreign_failures_.empty()) {
    failed = "{\"Code\":\"InternalError\",\"Id\":" + Quoted(foreign_failures_.front()) +
             ",\"Message\":\"refused by the stand-in\",\"SenderFault\":false}";
    foreign_failures_.erase(foreign_failures_.begin());
  }
  // Planned positions beyond the batch are ignored: {5} refuses nothing in a batch of three.
  for (size_t i = 0; i < call.entries.size(); ++i) {
    const SQSEntry& e = call.entries[i];
    if (refused.count(i)) {
      const bool by_sender = sender.count(i) > 0;
      if (!failed.empty()) failed += ',';
      failed += "{\"Code\":\"" +
                std::string(by_sender ? "InvalidParameterValue" : "InternalError") +
                "\",\"Id\":" + Quoted(e.Id) + ",\"Message\":\"refused by the stand-in\"," +
                "\"SenderFault\":" + (by_sender ? "true" : "false") + "}";
      continue;
    }
    // Appended before the id is built, so ids start at "m-1" and run on across calls: after three
    // accepted entries the next is "m-4".
    accepted_.push_back(e);
    if (!ok.empty()) ok += ',';
    ok += "{\"Id\":" + Quoted(e.Id) + ",\"MD5OfMessageBody\":\"0\",\"MessageId\":\"m-" +
          std::to_string(accepted_.size()) + "\"}";
  }
  calls_.push_back(call);
  return JSONAnswer(200, "{\"Failed\":[" + failed + "],\"Successful\":[" + ok + "]}");
}

int64_t ULIDTime(const std::string& text) {
  static const std::string kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  // 26 characters of 5 bits make 130 bits, two more than a ULID has, so the first character can be
  // at most '7'.
  if (text.size() != 26 || text[0] > '7') return -1;
  int64_t ms = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t digit = kAlphabet.find(text[i]);
    if (digit == std::string::npos) return -1;
    // The first ten characters hold the 48-bit time; the other sixteen are only checked against
    // the alphabet. A time part of "000000001Z" gives 1 * 32 + 31 = 63. Lower-case letters are not
    // in the alphabet and give -1.
    if (i < 10) ms = ms * 32 + static_cast<int64_t>(digit);
  }
  return ms;
}

}  // namespace norq::analytics::ulvos::testing
