// SQSSendMessageBatchAPI: the two operations of Amazon SQS that the SQS
// exporter uses, and the service's client that implements them over the
// AWS JSON 1.0 protocol ("AmazonSQS.<operation>" in X-Amz-Target), signed
// with SigV4 by the credentials of an AWS configuration.
//
// Thread-safety: the service's client is immutable after construction; its
// calls may run from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cloud/aws/config.h"

namespace norq::analytics::ulvos::exporters {

// One message of a SendMessageBatch request. Members left at their zero
// value are not sent.
struct SendMessageBatchRequestEntry {
  std::string Id;
  std::string MessageBody;
  int32_t DelaySeconds = 0;
  std::string MessageDeduplicationId;
  std::string MessageGroupId;
};

struct SendMessageBatchInput {
  std::vector<SendMessageBatchRequestEntry> Entries;
  std::string QueueUrl;
};

// An entry that the service did not accept; SenderFault tells that the
// entry itself is at fault, so sending it again cannot succeed.
struct BatchResultErrorEntry {
  std::string Id;
  std::string Code;
  std::string Message;
  bool SenderFault = false;
};

struct SendMessageBatchOutput {
  std::vector<std::string> Successful;  // entry ids
  std::vector<BatchResultErrorEntry> Failed;
};

class SQSSendMessageBatchAPI {
 public:
  virtual ~SQSSendMessageBatchAPI() = default;
  virtual base::Error GetQueueUrl(const base::Context& ctx, const std::string& queueName,
                                  std::string* queueURL) = 0;
  // An error means the whole call failed; entries the service refused
  // one by one are in out->Failed.
  virtual base::Error SendMessageBatch(const base::Context& ctx, const SendMessageBatchInput& in,
                                       SendMessageBatchOutput* out) = 0;
};

// The service's client. Requests go to endpoint, or to the regional
// endpoint of cfg's region when endpoint is empty.
std::unique_ptr<SQSSendMessageBatchAPI> NewSQSClient(const cloud::aws::Config& cfg,
                                                     const std::string& endpoint);

// The JSON body of a SendMessageBatch request, members in the order AWS's
// SDKs write them.
std::string sendMessageBatchRequestJSON(const SendMessageBatchInput& in);

}  // namespace norq::analytics::ulvos::exporters
