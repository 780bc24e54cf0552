/*
 * Sends batches of analytics records to a Kinesis stream and reports what did not arrive. Init
 * loads the settings, builds the AWS client and, when a KMS key is configured, has
 * ensureEncryption check the stream. It must finish before WriteData runs, which reads conf_ and
 * client_ without a lock. WriteData cuts the batch into sub-batches, encodes each record with
 * kafkaMessage, draws it a key with PartitionKey and hands the entries to PutRecords. Failures are
 * tallied across the sub-batches and returned together at the end.
 */
#include "analytics/ulvos/exporters/kinesis.h"

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/exporters/kafka.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "cloud/aws/api_error.h"
#include "cloud/aws/config.h"
#include "cloud/aws/json_protocol.h"
#include "cloud/crypto/crypto.h"
#include "encoding/json/base64.h"
#include "encoding/json/document.h"
#include "encoding/json/string_codec.h"
#include "reflect/go_format.h"

namespace norq::analytics::ulvos::exporters {

namespace {

using encoding::json::Document;

using encoding::json::Quoted;

// Gives an empty string when d is not an object, the key is absent or the value is not a string. A
// null ErrorCode therefore reads as empty, which WriteData takes as an accepted record.
std::string Str(const Document& d, std::string_view key) {
  const Document* v = d.type() == Document::Type::kObject ? d.Find(key) : nullptr;
  return v && v->type() == Document::Type::kString ? v->Text() : "";
}

// Kinesis over the JSON 1.1 protocol, signed with SigV4.
class AWSKinesisClient final : public KinesisClient {
 public:
  explicit AWSKinesisClient(const cloud::aws::Config& cfg)
      : json_({"Kinesis", "kinesis", "Kinesis_20131202"}, cfg.Region, "", cfg.Credentials,
              cfg.HTTP) {}

  base::Error DescribeStream(const base::Context& ctx, const std::string& stream, std::string* type,
                             std::string* key) override {
    std::string answer;
    if (auto err =
            json_.Call(ctx, "DescribeStream", "{\"StreamName\":" + Quoted(stream) + "}", &answer)) {
      return err;
    }
    Document doc;
    if (auto err = Document::Parse(answer, &doc)) return err;
    const Document* d =
        doc.type() == Document::Type::kObject ? doc.Find("StreamDescription") : nullptr;
    *type = d ? Str(*d, "EncryptionType") : "";
    *key = d ? Str(*d, "KeyId") : "";
    return {};
  }

  base::Error PutRecords(const base::Context& ctx, const std::string& stream,
                         const std::vector<KinesisEntry>& entries,
                         std::vector<KinesisResult>* results) override {
    std::string req = "{\"Records\":[";
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i) req += ",";
      std::string data;
      // JSON cannot carry raw bytes, so the data travels as base64. That alphabet needs no
      // escaping, which is why it goes between plain quotes while the partition key passes through
      // Quoted.
      encoding::json::AppendBase64(data, entries[i].Data);
      req += "{\"Data\":\"" + data + "\",\"PartitionKey\":" + Quoted(entries[i].PartitionKey) + "}";
    }
    req += "],\"StreamName\":" + Quoted(stream) + "}";
    std::string answer;
    if (auto err = json_.Call(ctx, "PutRecords", req, &answer)) return err;
    Document doc;
    if (auto err = Document::Parse(answer, &doc)) return err;
    // Cleared only once the answer has parsed, so a failed call leaves the caller's vector as it
    // was.
    results->clear();
    if (const Document* rs = doc.type() == Document::Type::kObject ? doc.Find("Records") : nullptr;
        rs && rs->type() == Document::Type::kArray) {
      for (const Document& r : rs->Items()) {
        results->push_back({Str(r, "ErrorCode"), Str(r, "ErrorMessage"), Str(r, "SequenceNumber"),
                            Str(r, "ShardId")});
      }
    }
    return {};
  }

  base::Error StartStreamEncryption(const base::Context& ctx, const std::string& stream,
                                    const std::string& type, const std::string& key) override {
    std::string answer;
    return json_.Call(ctx, "StartStreamEncryption",
                      "{\"EncryptionType\":" + Quoted(type) + ",\"KeyId\":" + Quoted(key) +
                          ",\"StreamName\":" + Quoted(stream) + "}",
                      &answer);
  }

 private:
  cloud::aws::JSONClient json_;
};

// A uniform integer in [0, 999999999] from OpenSSL's generator.
base::Error PartitionKey(std::string* out) {
  constexpr uint64_t kBound = 1000000000ULL;
  // The largest multiple of kBound that fits: 18446744073000000000. Draws at or above it are
  // thrown away, because keeping them would make the remainders 0 to 709551615 slightly more
  // likely than the rest.
  constexpr uint64_t kLimit = UINT64_MAX - UINT64_MAX % kBound;
  // A draw is rejected less than once in ten billion times, so sixteen rejections in a row point
  // to a broken generator; the bound keeps that from looping forever.
  for (int i = 0; i < 16; ++i) {
    const std::string b = cloud::crypto::RandomBytes(8);
    if (b.size() != 8) return base::New("random source failed");
    uint64_t v = 0;
    // Folds the bytes in with the first as the highest: six zero bytes, then 0x01 and 0x02, give
    // 258 and the key "258", without padding. The unsigned type keeps bytes above 0x7F from being
    // sign-extended over the others.
    for (unsigned char c : b) v = (v << 8) | c;
    if (v < kLimit) {
      *out = std::to_string(v % kBound);
      return {};
    }
  }
  return base::New("random source gave no usable value");
}

}  // namespace

// An instance fresh from New has no conf_ yet, hence the null check.
std::string KinesisUlvo::GetEnvPrefix() const { return conf_ ? conf_->EnvPrefix : ""; }

base::Error KinesisUlvo::Init(const reflect::Dynamic& settings) {
  kinesisLog_ = analytics::logger::Log().WithField("prefix", "kinesis-ulvo");
  // Must exist before loadUlvoConf, which fills it and also receives this object, whose
  // GetEnvPrefix reads it.
  conf_ = std::make_shared<KinesisConf>();
  if (base::Error err =
          loadUlvoConf(*this, kinesisLog_, settings, conf_.get(), kKinesisUlvoDefaultEnv)) {
    return err;
  }
  cloud::aws::LoadOptions lo;
  lo.Region = conf_->Region;
  cloud::aws::Config cfg;
  if (base::Error err = cloud::aws::LoadConfig(lo, &cfg)) {
    kinesisLog_.Fatalf("unable to load Kinesis SDK config, %v", err);
    return err;
  }
  // WriteData casts this value to size_t, where -1 would become an enormous step.
  if (conf_->BatchSize < 0) {
    return base::Errorf("kinesis: batch_size must not be negative, got %d", conf_->BatchSize);
  }
  // With a step of zero the loop in WriteData would never advance.
  if (conf_->BatchSize == 0) conf_->BatchSize = 100;
  if (conf_->StreamName.empty()) {
    kinesisLog_.Error("Stream name unset - may be unable to produce records");
  }
  client_ = std::make_unique<AWSKinesisClient>(cfg);
  if (!conf_->KMSKeyID.empty()) {
    if (base::Error err = ensureEncryption()) return err;
  }
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  kinesisLog_.Info(GetName().append(" Initialized"));
  return {};
}

// Reads the stream's present encryption first and starts it only when no KMS key is in force. An
// error returned here makes Init fail.
base::Error KinesisUlvo::ensureEncryption() {
  // The thirty seconds are one budget shared by both calls, not a limit for each.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), base::kSecond * 30);
  // Runs the cancel function on every return path, so that the context does not linger until its
  // timeout.
  struct Cancel {
    base::CancelFunc f;
    ~Cancel() { f(); }
  } done{cancel};
  std::string type, key;
  if (base::Error err = client_->DescribeStream(ctx, conf_->StreamName, &type, &key)) {
    return base::Errorf("failed to describe Kinesis stream: %w", err);
  }
  if (type == "KMS" && !key.empty()) {
    // The ids are compared as text, so the configured one must be spelled the way the service
    // reports it. A different key is an error; the stream's key is never replaced.
    if (key != conf_->KMSKeyID) {
      return base::New("server-side encryption is already enabled with a different KMS Key ID");
    }
    kinesisLog_.Info("Server-side encryption is already enabled with the specified KMS Key ID");
    return {};
  }
  if (base::Error err =
          client_->StartStreamEncryption(ctx, conf_->StreamName, "KMS", conf_->KMSKeyID)) {
    if (cloud::aws::ErrorCode(err) == "ResourceInUseException") {
      kinesisLog_.Info("Server-side encryption is already enabled for the Kinesis stream.");
      return {};
    }
    return base::Errorf("failed to enable server-side encryption for Kinesis stream: %w", err);
  }
  kinesisLog_.Info(
      "Server-side encryption enabled for Kinesis stream using the configured KMS Key ID.");
  return {};
}

base::Error KinesisUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  // This check also covers the next line, since conf_ is null until Init has run.
  if (!client_) return base::New("kinesis: WriteData before a successful Init");
  const size_t size = static_cast<size_t>(conf_->BatchSize);
  int64_t failedCalls = 0, refused = 0, sent = 0;
  base::Error firstCall;
  KinesisResult firstRefusal;
  // With 250 records and a BatchSize of 100, start takes the values 0, 100 and 200, and std::min
  // cuts the last sub-batch to 50.
  for (size_t start = 0; start < records.size(); start += size) {
    std::vector<KinesisEntry> entries;
    for (size_t i = start; i < std::min(records.size(), start + size); ++i) {
      const AnalyticsRecord* r = records[i].As<AnalyticsRecord>();
      if (r == nullptr) {
        kinesisLog_.WithField("record", base::Sprintf("%v", records[i]))
            .Error("unable to decode record");
        continue;
      }
      KinesisEntry e;
      if (base::Error err = kafkaMessage(*r, {}, &e.Data); err || e.Data.empty()) {
        kinesisLog_.WithError(err).Error("unable to marshal message");
        continue;
      }
      // Kinesis picks the shard by hashing this key, so a random one spreads the load, and records
      // of one batch may land on different shards with no order between them.
      if (base::Error err = PartitionKey(&e.PartitionKey)) {
        kinesisLog_.Error("failed to generate int for Partition key: " + err.Message());
        continue;
      }
      entries.push_back(std::move(e));
    }
    if (entries.empty()) continue;
    std::vector<KinesisResult> results;
    // A failed call does not stop the later sub-batches. Each error is logged, but only the first
    // is kept for the returned one.
    if (base::Error err = client_->PutRecords(ctx, conf_->StreamName, entries, &results)) {
      kinesisLog_.Error("failed to put records to Kinesis: " + err.Message());
      if (!firstCall) firstCall = err;
      ++failedCalls;
      continue;
    }
    // Counts only records in calls that succeeded. If one call of 100 fails and another of 100 has
    // 3 refusals, the message says 3 of 100.
    sent += int64_t(entries.size());
    for (const KinesisResult& res : results) {
      if (!res.ErrorCode.empty()) {
        if (++refused == 1) firstRefusal = res;
        kinesisLog_.Debugf("Failed to put record: %s - %s", res.ErrorCode, res.ErrorMessage);
      }
      kinesisLog_.Debugf("{%s %s %s %s}", res.ErrorCode, res.ErrorMessage, res.SequenceNumber,
                         res.ShardId);
    }
    kinesisLog_.Info("Purged " + std::to_string(results.size()) + " records...");
  }
  // The stream answers every call with one result per record; records it
  // refused are lost unless the caller learns of them.
  std::vector<base::Error> failures;
  // Both kinds of failure can occur in one batch, so each adds its own entry. Records skipped
  // before sending appear only in the log.
  if (failedCalls > 0) {
    failures.push_back(
        base::Errorf("kinesis: %d PutRecords calls failed: %w", failedCalls, firstCall));
  }
  if (refused > 0) {
    failures.push_back(base::Errorf("kinesis: the stream refused %d of %d records sent: %s - %s",
                                    refused, sent, firstRefusal.ErrorCode,
                                    firstRefusal.ErrorMessage));
  }
  return base::Join(failures);
}

}  // namespace norq::analytics::ulvos::exporters
