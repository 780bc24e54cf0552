// Test support: a loopback stand-in of Amazon SQS that speaks the AWS JSON
// 1.0 protocol over plain HTTP: GetQueueUrl for the queues added to it and
// SendMessageBatch into them. Every request must carry a SigV4 signature
// by one of the credentials the stand-in knows for its region and the
// service "sqs"; a request that is not signed so is refused with 403, and
// a batch of more than 10 entries with TooManyEntriesInBatchRequest, as
// the service does. Entries can be refused one by one on the next
// SendMessageBatch calls, to exercise partial failures.
//
// Thread-safety: requests are served on the thread of the stand-in's HTTP
// listener; the other members take the lock.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "httpclient/testing_http_server.h"

namespace norq::analytics::ulvos::testing {

// One SendMessageBatch entry as the stand-in read it; absent members are
// the empty text.
struct SQSEntry {
  std::string Id, MessageBody, DelaySeconds, MessageGroupId, MessageDeduplicationId;
};

struct SQSCall {
  std::string operation;  // from X-Amz-Target, without "AmazonSQS."
  std::string content_type;
  std::string body;           // the request's JSON as received
  std::string access_key;     // of the signature's credential scope
  std::string session_token;  // X-Amz-Security-Token, when sent
  std::string refusal;        // why the stand-in refused the request, or ""
  std::string queue_url;      // SendMessageBatch's QueueUrl
  std::vector<SQSEntry> entries;
};

class SQSServer {
 public:
  explicit SQSServer(std::string region);
  SQSServer(const SQSServer&) = delete;
  SQSServer& operator=(const SQSServer&) = delete;

  std::string URL() const { return listener_.URL(); }
  std::string Region() const { return region_; }
  // Accepts signatures by these credentials.
  void AddCredentials(const std::string& access_key, const std::string& secret);
  // Adds a queue; returns its URL.
  std::string AddQueue(const std::string& name);
  // The next SendMessageBatch call refuses the entries at these positions
  // (0-based): code "InternalError" and SenderFault false, or, for the
  // positions in sender_faults, "InvalidParameterValue" and SenderFault
  // true. Each call to this adds the refusals of one more call.
  void RefuseNext(std::set<size_t> positions, std::set<size_t> sender_faults = {});
  // The answer to the next SendMessageBatch call that refuses nothing else
  // also lists a failed entry of this id, which the call did not hold
  // (code "InternalError", SenderFault false); its entries are accepted.
  void FailForeignIdNext(std::string id);
  // The SendMessageBatch call of this index (0-based, counting from the
  // first) is answered with an error of this status and code.
  void FailBatchCall(size_t index, int status, std::string code);
  std::vector<SQSCall> Calls() const;
  // The entries of the SendMessageBatch calls the stand-in accepted, in
  // the order it accepted them.
  std::vector<SQSEntry> Accepted() const;

 private:
  httpclient::testing::HTTPAnswer Handle(const httpclient::testing::HTTPRequest& request);
  std::string Verify(const std::string& head, const std::string& target, const std::string& body,
                     SQSCall* call) const;

  std::string region_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> secrets_;
  std::map<std::string, std::string> queues_;  // URL -> name
  std::vector<std::pair<std::set<size_t>, std::set<size_t>>> refusals_;
  std::vector<std::string> foreign_failures_;
  std::map<size_t, std::pair<int, std::string>> failing_calls_;
  size_t batch_calls_ = 0;
  std::vector<SQSCall> calls_;
  std::vector<SQSEntry> accepted_;
  // Last, so that it stops serving before the members its handler reads go.
  httpclient::testing::HTTPServer listener_;
};

// The Unix time in milliseconds of a ULID's text, or -1 when the text is
// not a ULID.
int64_t ULIDTime(const std::string& text);

}  // namespace norq::analytics::ulvos::testing
