/*
 * Sends analytics records to an SQS queue, each as one JSON message. Init loads the settings,
 * creates the client and looks up the queue's URL, without which WriteData refuses to run.
 * WriteData turns the records into entries with fresh ids, and write sends them in slices of the
 * configured size. Entries that SQS refuses go through retryFailed, which offers some of them a
 * second time and adds the rest to a list shared by all slices, from which write makes its final
 * error.
 */
#include "analytics/ulvos/exporters/sqs.h"

#include <algorithm>
#include <set>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "base/time.h"
#include "cloud/aws/credentials.h"
#include "encoding/json/encode.h"
#include "reflect/go_format.h"
#include "ulid/ulid.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// How many refused entries an error text names.
constexpr size_t kNamedFailures = 3;

// The debug dump of the messages: everything but the bodies, which hold
// whole requests and responses, credentials among them.
std::string MessagesText(const std::vector<SendMessageBatchRequestEntry>& messages) {
  std::string out = "[";
  for (const SendMessageBatchRequestEntry& m : messages) {
    // The opening bracket alone has size 1, so a greater size means that an entry is already there
    // and needs a separator.
    if (out.size() > 1) out += ' ';
    out += base::Sprintf(
        "{Id:%s MessageBody:(%d bytes) DelaySeconds:%d MessageGroupId:%s "
        "MessageDeduplicationId:%s}",
        m.Id, int64_t(m.MessageBody.size()), int64_t(m.DelaySeconds), m.MessageGroupId,
        m.MessageDeduplicationId);
  }
  return out + "]";
}

// Keeps the error short however many entries were refused: with five, the first three are spelled
// out and "; ..." stands for the others.
std::string FailuresText(const std::vector<BatchResultErrorEntry>& unsent) {
  std::string out;
  for (size_t i = 0; i < unsent.size() && i < kNamedFailures; ++i) {
    if (i > 0) out += "; ";
    out += unsent[i].Id + ": " + unsent[i].Code + ": " + unsent[i].Message;
  }
  if (unsent.size() > kNamedFailures) out += "; ...";
  return out;
}

}  // namespace

std::string SQSUlvo::GetEnvPrefix() const { return conf_ ? conf_->EnvPrefix : ""; }

base::Error SQSUlvo::NewSQSPublisher(std::unique_ptr<SQSSendMessageBatchAPI>* out) const {
  cloud::aws::LoadOptions lo;
  lo.Region = conf_->AWSRegion;
  // Static credentials need both key and secret; with either one missing, lo.Credentials stays
  // unset and the choice is left to LoadConfig.
  if (!conf_->AWSKey.empty() && !conf_->AWSSecret.empty()) {
    lo.Credentials =
        std::make_shared<cloud::aws::StaticCredentialsProvider>(cloud::aws::Credentials{
            conf_->AWSKey, conf_->AWSSecret, conf_->AWSToken, "StaticCredentials", false, {}});
  }
  cloud::aws::Config cfg;
  if (base::Error err = cloud::aws::LoadConfig(lo, &cfg)) return err;
  *out = NewSQSClient(cfg, conf_->AWSEndpoint);
  return {};
}

base::Error SQSUlvo::Init(const reflect::Dynamic& settings) {
  conf_ = std::make_shared<SQSConf>();
  sqsLog_ = analytics::logger::Log().WithField("prefix", kSQSPrefix);
  if (base::Error err = loadUlvoConf(*this, sqsLog_, settings, conf_.get(), kSQSDefaultENV)) {
    return err;
  }
  if (base::Error err = NewSQSPublisher(&client_)) {
    sqsLog_.Fatal("Failed to create sqs client: " + err.Message());
    return err;
  }
  std::string url;
  // Uses the background context because Init receives none from its caller.
  if (base::Error err = client_->GetQueueUrl(base::Background(), conf_->QueueName, &url)) {
    return err;
  }
  // Set only after the lookup has succeeded, so it also serves WriteData as the sign that Init
  // went through.
  queueURL_ = url;
  // These branches only warn. conf_ keeps the configured number, and write replaces a value below
  // 1 each time it runs.
  if (conf_->AWSSQSBatchLimit < 1) {
    sqsLog_.Warnf("aws_sqs_batch_limit %d is below 1: sending batches of %d",
                  int64_t(conf_->AWSSQSBatchLimit), kSQSMaxBatchEntries);
  } else if (conf_->AWSSQSBatchLimit > kSQSMaxBatchEntries) {
    sqsLog_.Warnf("aws_sqs_batch_limit %d is above %d, the most SQS accepts in one batch",
                  int64_t(conf_->AWSSQSBatchLimit), kSQSMaxBatchEntries);
  }
  sqsLog_.Info(GetName() + " Initialized");
  return {};
}

base::Error SQSUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  if (!client_ || !queueURL_) return base::New("sqs: WriteData before a successful Init");
  // Counts the elements handed in, so the log lines include those skipped below.
  const std::string count = std::to_string(records.size());
  sqsLog_.Info("Attempting to write " + count + " records...");
  const base::Time start = base::Time::Now();
  std::vector<SendMessageBatchRequestEntry> messages;
  messages.reserve(records.size());
  for (const reflect::Dynamic& element : records) {
    const AnalyticsRecord* r = element.As<AnalyticsRecord>();
    if (r == nullptr) {
      sqsLog_.Errorf("Unable to decode message: %v", element);
      // An element that is no record, or one that cannot be encoded, is logged and passed over so
      // that the others still go out.
      continue;
    }
    SendMessageBatchRequestEntry m;
    if (base::Error err = encoding::json::Marshal(*r, &m.MessageBody)) {
      sqsLog_.Errorf("Unable to marshal message: %v", err);
      continue;
    }
    // The id has to be unique within a batch, because SQS reports refusals by id and retryFailed
    // finds the entries again through it.
    m.Id = ulid::Make().String();
    m.DelaySeconds = conf_->AWSDelaySeconds;
    m.MessageGroupId = conf_->AWSMessageGroupID;
    // A retried entry is a copy and keeps this id, so a FIFO queue can recognise the second
    // sending as the same message.
    if (conf_->AWSMessageIDDeduplicationEnabled) m.MessageDeduplicationId = m.Id;
    messages.push_back(std::move(m));
  }
  if (base::Error err = write(ctx, messages)) {
    sqsLog_.WithError(err).Error("unable to write message");
    return err;
  }
  sqsLog_.Debug("ElapsedTime in seconds for " + count +
                " records:" + base::Time::Now().Sub(start).String());
  sqsLog_.Info("Purged " + count + " records...");
  return {};
}

base::Error SQSUlvo::write(const base::Context& ctx,
                           const std::vector<SendMessageBatchRequestEntry>& messages) {
  // The level is tested first so that the dump is not built only to be thrown away.
  if (const auto& log = analytics::logger::Log();
      log.IsLevelEnabled(::norq::logger::Level::kDebug)) {
    log.Debug(MessagesText(messages));
  }
  // The limit has to be at least 1: with 0 the loop below would never advance.
  const size_t limit = static_cast<size_t>(conf_->AWSSQSBatchLimit < 1 ? kSQSMaxBatchEntries
                                                                       : conf_->AWSSQSBatchLimit);
  std::vector<BatchResultErrorEntry> unsent;
  // With 25 messages and a limit of 10, the slices are 0 to 9, 10 to 19 and 20 to 24, the min
  // cutting the last one short. With no messages nothing is sent and write succeeds.
  for (size_t i = 0; i < messages.size(); i += limit) {
    SendMessageBatchInput batch;
    batch.QueueUrl = *queueURL_;
    batch.Entries.assign(
        messages.begin() + static_cast<ptrdiff_t>(i),
        messages.begin() + static_cast<ptrdiff_t>(std::min(messages.size(), i + limit)));
    SendMessageBatchOutput out;
    // A call that fails as a whole ends write at once, whereas single refused entries are
    // collected and the later slices still go out.
    if (base::Error err = client_->SendMessageBatch(ctx, batch, &out)) return err;
    if (!out.Failed.empty()) retryFailed(ctx, batch, out.Failed, &unsent);
  }
  if (!unsent.empty()) {
    return base::Errorf("SQS did not accept %d of %d messages: %s", int64_t(unsent.size()),
                        int64_t(messages.size()), FailuresText(unsent));
  }
  return {};
}

// Sorts the refusals into final ones and ones worth a second try. If a batch of A, B and C comes
// back with B refused as the sender's fault and C refused otherwise, B goes to unsent and only C
// is sent again.
void SQSUlvo::retryFailed(const base::Context& ctx, const SendMessageBatchInput& batch,
                          const std::vector<BatchResultErrorEntry>& failed,
                          std::vector<BatchResultErrorEntry>* unsent) {
  std::set<std::string> sent, again;
  for (const SendMessageBatchRequestEntry& e : batch.Entries) sent.insert(e.Id);
  for (const BatchResultErrorEntry& f : failed) {
    // An id the batch did not hold names no message that could be sent
    // again, yet one of them was not accepted: it is reported as unsent.
    if (f.SenderFault || sent.count(f.Id) == 0) {
      unsent->push_back(f);
    } else {
      // A set, so an id reported twice is still sent again only once.
      again.insert(f.Id);
    }
  }
  SendMessageBatchInput retry;
  retry.QueueUrl = batch.QueueUrl;
  // Walking the batch instead of the refusals keeps the entries in their original order.
  for (const SendMessageBatchRequestEntry& e : batch.Entries) {
    if (again.count(e.Id)) retry.Entries.push_back(e);
  }
  if (retry.Entries.empty()) return;
  sqsLog_.Warnf("SQS refused %d of %d messages of a batch; sending %d of them once more",
                int64_t(failed.size()), int64_t(batch.Entries.size()),
                int64_t(retry.Entries.size()));
  SendMessageBatchOutput out;
  if (base::Error err = client_->SendMessageBatch(ctx, retry, &out)) {
    for (const SendMessageBatchRequestEntry& e : retry.Entries) {
      // The failed call is recorded against each entry instead of being returned, so write can
      // carry on with the next slice and still report these messages.
      unsent->push_back({e.Id, "RetryFailed", err.Message(), false});
    }
    return;
  }
  // There is no third attempt: whatever is refused now counts as unsent, whoever was at fault.
  unsent->insert(unsent->end(), out.Failed.begin(), out.Failed.end());
}

}  // namespace norq::analytics::ulvos::exporters
