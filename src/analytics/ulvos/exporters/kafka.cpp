/*
 * Sends batches of analytics records to Kafka as JSON messages through librdkafka. Init turns the
 * configuration into an ordered list of librdkafka settings and has to run before WriteData.
 * WriteData encodes the records and hands the texts to write, which builds a new client from that
 * list for each batch, queues the messages and waits for their delivery reports. Failures found
 * while queueing and failures reported later are added up into one error.
 */
#include "analytics/ulvos/exporters/kafka.h"

#include <librdkafka/rdkafka.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/exporters/kafka_balancer.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "base/strconv.h"
#include "encoding/json/string_codec.h"

namespace norq::analytics::ulvos::exporters {

namespace {

using encoding::json::Quoted;

// The outcome of one batch, filled by OnDelivery and read by write once the queue is empty.
struct Delivery {
  std::atomic<int64_t> failed{0};
  std::string first;  // written by the polling thread only
};

// librdkafka loads the TLS files when a client is made, so making one with
// the TLS settings alone (no brokers, so nothing is dialled) checks them
// at start-up rather than at the first batch.
base::Error checkTLSSettings(const std::vector<std::pair<std::string, std::string>>& settings) {
  char errstr[512];
  rd_kafka_conf_t* kc = rd_kafka_conf_new();
  for (const auto& [k, v] : settings) {
    if (k == "bootstrap.servers") continue;
    if (rd_kafka_conf_set(kc, k.c_str(), v.c_str(), errstr, sizeof errstr) != RD_KAFKA_CONF_OK) {
      rd_kafka_conf_destroy(kc);
      return base::New(errstr);
    }
  }
  rd_kafka_t* rk = rd_kafka_new(RD_KAFKA_PRODUCER, kc, errstr, sizeof errstr);
  // librdkafka takes the settings only when it makes the client.
  if (rk == nullptr) {
    rd_kafka_conf_destroy(kc);
    return base::New(errstr);
  }
  rd_kafka_destroy(rk);
  return {};
}

// Runs inside rd_kafka_poll, once per message that was queued. fetch_add returns the count before
// the addition, so only the first failure stores its text.
void OnDelivery(rd_kafka_t*, const rd_kafka_message_t* m, void* opaque) {
  auto* d = static_cast<Delivery*>(opaque);
  if (m->err) {
    if (d->failed.fetch_add(1) == 0) d->first = rd_kafka_err2str(m->err);
  }
}

}  // namespace

// Each map value is already JSON text, so the object is put together by plain joining, with its
// keys in sorted order.
base::Error kafkaMessage(const AnalyticsRecord& r,
                         const reflect::Map<std::string, std::string>& meta, std::string* out) {
  std::map<std::string, std::string> m = {
      {"timestamp", Quoted(r.TimeStamp.FormatRFC3339Nano())},
      {"method", Quoted(r.Method)},
      {"path", Quoted(r.Path)},
      {"raw_path", Quoted(r.RawPath)},
      {"response_code", std::to_string(r.ResponseCode)},
      {"alias", Quoted(r.Alias)},
      {"api_key", Quoted(r.APIKey)},
      {"api_version", Quoted(r.APIVersion)},
      {"api_name", Quoted(r.APIName)},
      {"api_id", Quoted(r.APIID)},
      {"org_id", Quoted(r.OrgID)},
      {"oauth_id", Quoted(r.OauthID)},
      {"raw_request", Quoted(r.RawRequest)},
      {"request_time_ms", std::to_string(r.RequestTime)},
      {"raw_response", Quoted(r.RawResponse)},
      {"ip_address", Quoted(r.IPAddress)},
      {"host", Quoted(r.Host)},
      {"content_length", std::to_string(r.ContentLength)},
      {"user_agent", Quoted(r.UserAgent)},
  };
  std::string tags;
  // A nil list becomes null, while an empty one that is not nil becomes [].
  if (r.Tags.IsNil()) {
    tags = "null";
  } else {
    tags = "[";
    for (size_t i = 0; i < r.Tags.size(); ++i) tags += (i ? "," : "") + Quoted(r.Tags[i]);
    tags += "]";
  }
  m["tags"] = tags;
  // Metadata goes in last and so replaces a record value of the same name; its values are written
  // as JSON strings.
  for (const auto& [k, v] : meta) m[k] = Quoted(v);
  std::string json = "{";
  // The size is 1 only while the text is just the opening brace, so the first pair gets no comma.
  for (const auto& [k, v] : m) json += (json.size() > 1 ? "," : "") + Quoted(k) + ":" + v;
  *out = json + "}";
  return {};
}

base::Error kafkaTimeout(const reflect::Dynamic& v, base::Duration* out) {
  *out = base::Duration();
  if (const double* f = v.As<double>()) {
    *out = base::kSecond * static_cast<int64_t>(*f);
  } else if (const int64_t* i = v.As<int64_t>()) {
    *out = base::kSecond * *i;
  } else if (const std::string* s = v.As<std::string>()) {
    if (!base::ParseDuration(*s, out)) return {};
    double secs = 0;
    if (base::Error err = base::ParseFloat(*s, 64, &secs)) return err;
    *out = base::Duration(static_cast<int64_t>(secs * 1e9));
  }
  return {};
}

std::string KafkaUlvo::GetEnvPrefix() const { return conf_ ? conf_->EnvPrefix : ""; }

base::Error KafkaUlvo::Init(const reflect::Dynamic& settings) {
  kafkaLog_ = analytics::logger::Log().WithField("prefix", "kafka-ulvo");
  conf_ = std::make_shared<KafkaConf>();
  if (base::Error err =
          loadUlvoConf(*this, kafkaLog_, settings, conf_.get(), kKafkaUlvoDefaultEnv)) {
    return err;
  }
  // A non-empty variable overrides the configured time-out. It is stored as text, so kafkaTimeout
  // reads it by its rules for strings.
  if (const char* t = std::getenv("VORL_ZQV_ULVOS_KAFKA_META_TIMEOUT"); t && *t) {
    conf_->Timeout = reflect::Dynamic::Of(std::string(t));
  }
  const KafkaConf& c = *conf_;
  // Starting from an empty list keeps a second Init from adding to the settings of the first.
  writer_.clear();
  std::string brokers;
  for (const std::string& b : c.Broker) brokers += (brokers.empty() ? "" : ",") + b;
  writer_.emplace_back("bootstrap.servers", brokers);
  if (!c.ClientId.empty()) writer_.emplace_back("client.id", c.ClientId);
  bool sasl = false;
  // Only the all-lower and all-upper spellings match; "Plain" ends in the unsupported branch.
  if (c.SASLMechanism == "plain" || c.SASLMechanism == "PLAIN") {
    writer_.emplace_back("sasl.mechanisms", "PLAIN");
    sasl = true;
  } else if (c.SASLMechanism == "scram" || c.SASLMechanism == "SCRAM") {
    // Anything other than the two SHA-512 spellings, an empty algorithm included, selects SHA-256.
    const bool sha512 = c.Algorithm == "sha-512" || c.Algorithm == "SHA-512";
    writer_.emplace_back("sasl.mechanisms", sha512 ? "SCRAM-SHA-512" : "SCRAM-SHA-256");
    sasl = true;
  } else if (!c.SASLMechanism.empty()) {
    kafkaLog_.WithField("SASL-Mechanism", c.SASLMechanism)
        .Error("Vorl ulvo doesn't support this SASL mechanism.");
    return base::Errorf("kafka: unsupported SASL mechanism %q (want plain or scram)",
                        c.SASLMechanism);
  }
  if (sasl) {
    writer_.emplace_back("sasl.username", c.Username);
    writer_.emplace_back("sasl.password", c.Password);
  }
  if (c.UseSSL) {
    // With SASL and TLS the protocol is sasl_ssl, with TLS alone ssl, with SASL alone
    // sasl_plaintext. With neither it is left unset, and librdkafka's default applies.
    writer_.emplace_back("security.protocol", sasl ? "sasl_ssl" : "ssl");
    if (!c.SSLCAFile.empty()) writer_.emplace_back("ssl.ca.location", c.SSLCAFile);
    if (!c.SSLCertFile.empty()) writer_.emplace_back("ssl.certificate.location", c.SSLCertFile);
    if (!c.SSLKeyFile.empty()) writer_.emplace_back("ssl.key.location", c.SSLKeyFile);
    if (c.SSLInsecureSkipVerify) {
      writer_.emplace_back("enable.ssl.certificate.verification", "false");
      writer_.emplace_back("ssl.endpoint.identification.algorithm", "none");
    }
  } else if (sasl) {
    kafkaLog_.WithField("SASL-Mechanism", c.SASLMechanism)
        .Warn("SASL-Mechanism is setted but use_ssl is false.");
    writer_.emplace_back("security.protocol", "sasl_plaintext");
  }
  if (base::Error err = kafkaTimeout(c.Timeout, &timeout_)) {
    kafkaLog_.Fatal("Failed to parse timeout: " + err.Message());
    return err;
  }
  // A time-out of 300 ms gives 300 for the socket and 1000 for the connection set-up; 3 s gives
  // 3000 for both. Zero or less leaves librdkafka's defaults.
  if (timeout_ > base::Duration()) {
    const std::string ms = std::to_string(std::max<int64_t>(1, timeout_.Milliseconds()));
    writer_.emplace_back("socket.timeout.ms", ms);
    // librdkafka takes no connection set-up time-out under one second.
    writer_.emplace_back("socket.connection.setup.timeout.ms",
                         std::to_string(std::max<int64_t>(1000, timeout_.Milliseconds())));
  }
  // Runs before compression, batch size and message time-out join the list, so the trial client
  // does not check those; a bad value there shows up in write.
  if (c.UseSSL) {
    if (base::Error err = checkTLSSettings(writer_)) {
      return base::Errorf("failed to initialize Kafka ulvo SSL configuration: %w", err);
    }
  }
  if (c.Compressed) writer_.emplace_back("compression.codec", "snappy");
  // A negative size is only logged: Init goes on and librdkafka's default stays in force.
  if (c.BatchBytes < 0) {
    kafkaLog_.Errorf("The config batch_bytes cannot be negative, but was set to %d", c.BatchBytes);
  } else if (c.BatchBytes > 0) {
    writer_.emplace_back("batch.size", std::to_string(c.BatchBytes));
  }
  // Give up on a message within the write time-out (10 s by default)
  // instead of librdkafka's five minutes.
  writer_.emplace_back(
      "message.timeout.ms",
      std::to_string(timeout_ > base::Duration() ? timeout_.Milliseconds() : 10000));
  kafkaLog_.Info(GetName() + " Initialized");
  return {};
}

// Returns success only if every message was delivered. The client lives for this one call, so
// nothing stays queued between batches.
base::Error KafkaUlvo::write(const base::Context& ctx, const std::vector<std::string>& messages) {
  if (conf_->Broker.empty()) {
    return base::New("cannot create a kafka writer with an empty list of brokers");
  }
  if (conf_->Topic.empty()) return base::New("cannot create a kafka writer with an empty topic");
  char errstr[512];
  rd_kafka_conf_t* kc = rd_kafka_conf_new();
  for (const auto& [k, v] : writer_) {
    if (rd_kafka_conf_set(kc, k.c_str(), v.c_str(), errstr, sizeof errstr) != RD_KAFKA_CONF_OK) {
      rd_kafka_conf_destroy(kc);
      return base::Errorf("kafka: %s", errstr);
    }
  }
  // Declared before the client, so that it outlives the client's threads.
  LeastBytesBalancer balancer;
  // This object exists because writer_ carries message.timeout.ms, a topic-level setting;
  // librdkafka creates the default topic configuration when such a setting is put on the global
  // one. It belongs to kc and must not be destroyed separately.
  rd_kafka_topic_conf_t* tc = rd_kafka_conf_get_default_topic_conf(kc);
  rd_kafka_topic_conf_set_partitioner_cb(tc, &LeastBytesBalancer::Partition);
  rd_kafka_topic_conf_set_opaque(tc, &balancer);
  // librdkafka places messages without a key by its sticky partitioning,
  // past any partitioner, unless that is switched off.
  rd_kafka_conf_set(kc, "sticky.partitioning.linger.ms", "0", errstr, sizeof errstr);
  Delivery delivery;
  rd_kafka_conf_set_opaque(kc, &delivery);
  rd_kafka_conf_set_dr_msg_cb(kc, &OnDelivery);
  rd_kafka_t* rk = rd_kafka_new(RD_KAFKA_PRODUCER, kc, errstr, sizeof errstr);
  if (rk == nullptr) {
    rd_kafka_conf_destroy(kc);
    return base::Errorf("kafka: %s", errstr);
  }
  // Declared after balancer and delivery, so on every return the client is destroyed first, while
  // the objects its callbacks point to still exist.
  struct Destroy {
    rd_kafka_t* rk;
    ~Destroy() { rd_kafka_destroy(rk); }
  } destroy{rk};
  const int64_t now_ms = base::Time::Now().UnixMilli();
  // Counts messages that never entered the queue. They get no delivery report, so OnDelivery
  // cannot count them.
  int64_t refused = 0;
  std::string first;
  for (const std::string& m : messages) {
    // The array form: the variadic one's argument macros are GNU
    // statement expressions.
    rd_kafka_vu_t vus[5] = {};
    vus[0].vtype = RD_KAFKA_VTYPE_TOPIC;
    vus[0].u.cstr = conf_->Topic.c_str();
    vus[1].vtype = RD_KAFKA_VTYPE_VALUE;
    vus[1].u.mem = {const_cast<char*>(m.data()), m.size()};
    vus[2].vtype = RD_KAFKA_VTYPE_OPAQUE;
    // A partitioner callback receives this pointer but not the message value, so it is the way to
    // the text. The strings in messages outlive the client.
    vus[2].u.ptr = const_cast<std::string*>(&m);
    vus[3].vtype = RD_KAFKA_VTYPE_MSGFLAGS;
    vus[3].u.i = RD_KAFKA_MSG_F_COPY;
    vus[4].vtype = RD_KAFKA_VTYPE_TIMESTAMP;
    vus[4].u.i64 = now_ms;
    for (;;) {
      rd_kafka_resp_err_t err = RD_KAFKA_RESP_ERR_NO_ERROR;
      if (rd_kafka_error_t* error = rd_kafka_produceva(rk, vus, std::size(vus))) {
        err = rd_kafka_error_code(error);
        rd_kafka_error_destroy(error);
      }
      // Polling serves delivery reports, which frees room in the queue; the same message is then
      // tried again.
      if (err == RD_KAFKA_RESP_ERR__QUEUE_FULL) {
        rd_kafka_poll(rk, 10);
        continue;
      }
      if (err) {
        // A refused message does not stop the batch; the first reason is kept for the final error.
        if (refused++ == 0) first = rd_kafka_err2str(err);
      }
      break;
    }
  }
  // Wait for every delivery, at most until the context's deadline.
  for (;;) {
    // The length also counts delivery reports not yet served, so zero means OnDelivery has run for
    // each queued message and the failure count is final.
    if (rd_kafka_outq_len(rk) == 0) break;
    if (ctx.IsDone()) {
      return base::Errorf("kafka: %d messages undelivered: %w", int64_t(rd_kafka_outq_len(rk)),
                          ctx.Err());
    }
    rd_kafka_poll(rk, 50);
  }
  // With 5 messages, 1 refused and 2 failed in delivery, the error says 3 of 5 and quotes the
  // refusal, as a queueing error takes precedence over a delivery error.
  const int64_t failed = refused + delivery.failed.load();
  if (failed > 0) {
    return base::Errorf("kafka: %d of %d messages not written: %s", failed,
                        int64_t(messages.size()), first.empty() ? delivery.first : first);
  }
  return {};
}

// An element that is not an analytics record is logged and skipped, and does not make the call
// fail; the returned error comes from write alone.
base::Error KafkaUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  if (!conf_) return base::New("kafka: WriteData before Init");
  const auto start = std::chrono::steady_clock::now();
  kafkaLog_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  std::vector<std::string> messages;
  messages.reserve(records.size());
  for (const reflect::Dynamic& element : records) {
    const AnalyticsRecord* r = element.As<AnalyticsRecord>();
    std::string value;
    base::Error err =
        r ? kafkaMessage(*r, conf_->MetaData, &value) : base::New("not an analytics record");
    if (err) {
      kafkaLog_.WithError(err).Error("unable to marshal message");
      continue;
    }
    messages.push_back(std::move(value));
  }
  base::Error err = write(ctx, messages);
  if (err) kafkaLog_.WithError(err).Error("unable to write message");
  const base::Duration elapsed(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count());
  kafkaLog_.Debug("ElapsedTime in seconds for " + std::to_string(records.size()) +
                  " records:" + elapsed.String());
  // Logged whether or not the write succeeded, and the number is the batch size, including skipped
  // elements.
  kafkaLog_.Info("Purged " + std::to_string(records.size()) + " records...");
  return err;
}

}  // namespace norq::analytics::ulvos::exporters
