// The Kafka exporter against librdkafka's mock cluster.
#include "analytics/ulvos/exporters/kafka.h"

#include <gtest/gtest.h>
#include <librdkafka/rdkafka.h>
#include <librdkafka/rdkafka_mock.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/env_overlay.h"
#include "analytics/ulvos/exporters/kafka_balancer.h"
#include "analytics/ulvos/testing_env.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

// An in-process broker for the tests. The producer handle rk_ only hosts the mock cluster; the
// exporter under test connects to it over the bootstrap address like any other client.
class MockCluster {
 public:
  explicit MockCluster(int partitions = 1) : partitions_(partitions) {
    char err[256];
    rd_kafka_conf_t* c = rd_kafka_conf_new();
    rd_kafka_conf_set(c, "log_level", "0", err, sizeof err);
    rk_ = rd_kafka_new(RD_KAFKA_PRODUCER, c, err, sizeof err);
    mc_ = rd_kafka_mock_cluster_new(rk_, 1);
    rd_kafka_mock_topic_create(mc_, "analytics", partitions, 1);
  }
  ~MockCluster() {
    // The cluster was created on rk_, so it has to go before that handle does.
    rd_kafka_mock_cluster_destroy(mc_);
    rd_kafka_destroy(rk_);
  }
  std::string Brokers() const { return rd_kafka_mock_cluster_bootstraps(mc_); }
  // Drops the partition numbers. With the default single partition the result is in log order;
  // with more, the partitions may interleave.
  std::vector<std::string> Consume(size_t want) const {
    std::vector<std::string> out;
    for (auto& [partition, value] : ConsumeAll(want)) out.push_back(std::move(value));
    return out;
  }
  // The messages of every partition, each with its partition, in the order
  // of each partition.
  std::vector<std::pair<int32_t, std::string>> ConsumeAll(size_t want) const {
    char err[256];
    rd_kafka_conf_t* c = rd_kafka_conf_new();
    rd_kafka_conf_set(c, "bootstrap.servers", Brokers().c_str(), err, sizeof err);
    rd_kafka_conf_set(c, "group.id", "norq-test", err, sizeof err);
    rd_kafka_t* consumer = rd_kafka_new(RD_KAFKA_CONSUMER, c, err, sizeof err);
    rd_kafka_topic_partition_list_t* parts = rd_kafka_topic_partition_list_new(partitions_);
    // Partitions are assigned by hand, so no group rebalance is waited for. Starting at the
    // beginning matters because the messages were produced before this consumer existed.
    for (int32_t p = 0; p < partitions_; ++p) {
      rd_kafka_topic_partition_list_add(parts, "analytics", p)->offset = RD_KAFKA_OFFSET_BEGINNING;
    }
    rd_kafka_assign(consumer, parts);
    rd_kafka_topic_partition_list_destroy(parts);
    std::vector<std::pair<int32_t, std::string>> out;
    // At most 100 polls of 100 ms, so about ten seconds. On running out it returns fewer than
    // want, which is why callers assert the size before indexing.
    for (int i = 0; i < 100 && out.size() < want; ++i) {
      rd_kafka_message_t* m = rd_kafka_consumer_poll(consumer, 100);
      if (m == nullptr) continue;
      // A poll can also hand back an error event in a message; it is not collected, but it still
      // has to be destroyed.
      if (!m->err) {
        out.emplace_back(m->partition, std::string(static_cast<const char*>(m->payload), m->len));
      }
      rd_kafka_message_destroy(m);
    }
    rd_kafka_consumer_close(consumer);
    rd_kafka_destroy(consumer);
    return out;
  }

 private:
  int32_t partitions_;
  rd_kafka_t* rk_;
  rd_kafka_mock_cluster_t* mc_;
};

// The least a writer needs to deliver: a list of brokers and the topic that MockCluster creates.
// Tests add further settings under their json names.
Dynamic::Object Settings(const std::string& brokers) {
  Dynamic::Object conf;
  conf["broker"] = Dynamic::Of(Dynamic::List{Dynamic::Of(brokers)});
  conf["topic"] = Dynamic::Of(std::string("analytics"));
  return conf;
}

TEST(KafkaUlvo, MessagesReachTheTopic) {
  testing::LogCapture log;
  MockCluster cluster;
  KafkaUlvo w;
  auto conf = Settings(cluster.Brokers());
  conf["compressed"] = Dynamic::Of(true);
  // One key collides with a field of the record and one is new: api_id must replace the record's
  // "api1" with "over", and zone must appear as an extra key in sorted position.
  conf["meta_data"] = Dynamic::Of(Dynamic::Object{{"api_id", Dynamic::Of(std::string("over"))},
                                                  {"zone", Dynamic::Of(std::string("eu"))}});
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  AnalyticsRecord r;
  r.Path = "/a?b=<c>&d";
  r.APIID = "api1";
  r.TimeStamp = base::Time::Unix(1700000000, 0);
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r), Dynamic::Of(r)}));
  // WriteData returns only after delivery has succeeded or failed, so both messages are already in
  // the log here.
  auto got = cluster.Consume(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(
      got[0],
      R"({"alias":"","api_id":"over","api_key":"","api_name":"","api_version":"",)"
      R"("content_length":0,"host":"","ip_address":"","method":"","oauth_id":"","org_id":"",)"
      R"("path":"/a?b=\u003cc\u003e\u0026d","raw_path":"","raw_request":"","raw_response":"",)"
      R"("request_time_ms":0,"response_code":0,"tags":null,"timestamp":"2023-11-14T22:13:20Z",)"
      R"("user_agent":"","zone":"eu"})");
  EXPECT_TRUE(log.Has("Purged 2 records...")) << log.Text();
}

TEST(KafkaUlvo, SettingsChecks) {
  testing::LogCapture log;
  // The same digits differ by type: the number 2.9 is cut to 2 s, while the text "2.9" keeps its
  // fraction as 2900 ms. A nil value is no error and gives zero.
  struct Timeout {
    Dynamic value;
    base::Duration want;
  } timeouts[] = {
      {Dynamic::Of(2.9), base::kSecond * 2},
      {Dynamic::Of(std::string("2.9")), base::kMillisecond * 2900},
      {Dynamic::Of(std::string("3s")), base::kSecond * 3},
      {Dynamic(), base::Duration()},
  };
  for (const Timeout& t : timeouts) {
    base::Duration got;
    EXPECT_FALSE(kafkaTimeout(t.value, &got));
    EXPECT_EQ(got, t.want);
  }
  base::Duration got;
  EXPECT_TRUE(kafkaTimeout(Dynamic::Of(std::string("soon")), &got));

  // A key that is absent matches only an empty v, so has(w, "batch.size", "") checks that the
  // property was left unset.
  auto has = [](const KafkaUlvo& w, const std::string& k, const std::string& v) {
    for (const auto& kv : w.WriterConfig()) {
      if (kv.first == k) return kv.second == v;
    }
    return v.empty();
  };
  {
    KafkaUlvo w;
    auto conf = Settings("127.0.0.1:1");
    conf["sasl_mechanism"] = Dynamic::Of(std::string("scram"));
    // Without its hyphen this text does not select SHA-512, and the mechanism falls back to
    // SCRAM-SHA-256 with no error.
    conf["sasl_algorithm"] = Dynamic::Of(std::string("SHA512"));
    conf["batch_bytes"] = Dynamic::Of(int64_t(-5));
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    EXPECT_TRUE(has(w, "sasl.mechanisms", "SCRAM-SHA-256"));
    EXPECT_TRUE(has(w, "security.protocol", "sasl_plaintext"));
    EXPECT_TRUE(has(w, "batch.size", ""));
    EXPECT_TRUE(log.Has("SASL-Mechanism is setted but use_ssl is false.")) << log.Text();
    EXPECT_TRUE(log.Has("The config batch_bytes cannot be negative, but was set to -5"));
  }
  {
    KafkaUlvo w;
    auto conf = Settings("127.0.0.1:1");
    // Mixed case is refused, although "plain" and "PLAIN" are both accepted.
    conf["sasl_mechanism"] = Dynamic::Of(std::string("Plain"));
    EXPECT_EQ(w.Init(Dynamic::Of(conf)).Message(),
              "kafka: unsupported SASL mechanism \"Plain\" (want plain or scram)");
  }
  {
    KafkaUlvo w;
    auto conf = Settings("127.0.0.1:1");
    conf["timeout"] = Dynamic::Of(std::string("soon"));
    EXPECT_TRUE(w.Init(Dynamic::Of(conf)));
    // The capture records the exit status while the test runs on, so both the status and the error
    // returned by Init can be checked.
    EXPECT_EQ(log.ExitStatus(), 1);
    EXPECT_TRUE(log.Has("Failed to parse timeout: ")) << log.Text();
  }
}

// The balancer on its own: each message to the partition with the fewest
// bytes so far, the first of equals; a new partition count starts afresh.
TEST(LeastBytesBalancer, PicksThePartitionWithTheFewestBytes) {
  LeastBytesBalancer b;
  struct Step {
    size_t bytes;
    int32_t partitions;
    int32_t want;
  };
  // Totals after each step with three partitions: 100/0/0, 100/10/0, 100/10/10, then the tie goes
  // to 1 for 100/20/10, 100/20/60, 100/50/60, 100/55/60. Changing to two partitions clears them:
  // 1/0, 1/1, 8/1, 8/2.
  const Step steps[] = {
      {100, 3, 0}, {10, 3, 1}, {10, 3, 2}, {10, 3, 1}, {50, 3, 2}, {30, 3, 1},  // 20 < 60 < 100
      {5, 3, 1},   {1, 2, 0},  {1, 2, 1},  {7, 2, 0},  {1, 2, 1},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(b.Pick(steps[i].bytes, steps[i].partitions), steps[i].want) << "step " << i;
  }
}

// One batch over a topic of three partitions: replaying the rule over the
// sizes of the messages as they arrived gives the partition of each.
TEST(KafkaUlvo, OneBatchSpreadsByBytesOverThePartitions) {
  testing::LogCapture log;
  constexpr int kPartitions = 3;
  MockCluster cluster(kPartitions);
  KafkaUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings(cluster.Brokers()))));
  // Uneven sizes make the least-bytes choice differ from plain rotation: after the 400 in
  // partition 0, the next small records alternate between the other two.
  const size_t padding[] = {400, 10, 10, 10, 250, 60, 60, 5, 500, 1, 1, 1};
  Batch batch;
  for (size_t i = 0; i < std::size(padding); ++i) {
    AnalyticsRecord r;
    r.Path = "/" + std::to_string(i) + "/" + std::string(padding[i], 'x');
    batch.push_back(Dynamic::Of(r));
  }
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  const auto got = cluster.ConsumeAll(batch.size());
  ASSERT_EQ(got.size(), batch.size());

  // Records arrive grouped by partition, so they are put back in batch order first. The -1 matches
  // no partition, so a record that never arrived fails the comparison below.
  std::vector<std::pair<int32_t, size_t>> byRecord(batch.size(), {-1, 0});
  for (const auto& [partition, value] : got) {
    // The searched text is nine characters long, so at + 9 is the first digit of the record's
    // index, and stoul stops at the slash after it.
    const size_t at = value.find("\"path\":\"/");
    ASSERT_NE(at, std::string::npos) << value;
    const size_t i = std::stoul(value.substr(at + 9));
    byRecord.at(i) = {partition, value.size()};
  }
  // The replay adds value sizes alone, which agrees with the balancer as long as the messages
  // carry no key bytes.
  std::vector<uint64_t> received(kPartitions, 0);
  std::vector<int32_t> used;
  for (size_t i = 0; i < byRecord.size(); ++i) {
    const auto least = std::min_element(received.begin(), received.end());
    const int32_t want = static_cast<int32_t>(least - received.begin());
    EXPECT_EQ(byRecord[i].first, want) << "record " << i;
    *least += byRecord[i].second;
    used.push_back(byRecord[i].first);
  }
  // unique collapses only neighbours, hence the sort; the distinct count then shows that every
  // partition was used.
  std::sort(used.begin(), used.end());
  EXPECT_EQ(std::unique(used.begin(), used.end()) - used.begin(), kPartitions);
}

TEST(KafkaUlvo, UndeliveredMessagesAreReturned) {
  testing::LogCapture log;
  KafkaUlvo w;
  // No broker is expected to answer on this port, so the 300 ms time-out is what ends the batch.
  auto conf = Settings("127.0.0.1:1");
  conf["timeout"] = Dynamic::Of(std::string("300ms"));
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  base::Error err = w.WriteData(base::Context(), {Dynamic::Of(AnalyticsRecord())});
  // rfind from position 0 tests for a prefix; the reason that follows is left open.
  EXPECT_EQ(err.Message().rfind("kafka: 1 of 1 messages not written: ", 0), 0u) << err.Message();
  EXPECT_TRUE(log.Has("unable to write message")) << log.Text();
  // Init accepts empty settings. The missing brokers are reported by WriteData, even for a batch
  // without records.
  KafkaUlvo empty;
  ASSERT_FALSE(empty.Init(Dynamic::Of(Dynamic::Object{})));
  EXPECT_EQ(empty.WriteData(base::Context(), {}).Message(),
            "cannot create a kafka writer with an empty list of brokers");
}

// The Kafka exporter ends the process on settings it cannot decode; a
// fractional batch size in bytes is no such setting.
TEST(KafkaUlvo, AFractionalIntegerSettingStartsTheExporter) {
  testing::LogCapture log;
  KafkaUlvo w;
  Dynamic::Object conf{{"broker", Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("b:9092"))})},
                       {"topic", Dynamic::Of(std::string("t"))},
                       {"batch_bytes", Dynamic::Of(2048.9)}};
  // The fraction is cut, not rounded: 2048.9 becomes 2048.
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  EXPECT_EQ(log.ExitStatus(), 0) << log.Text();
  EXPECT_EQ(w.Conf()->BatchBytes, 2048);
}

class KafkaEnvTest : public testing::EnvTest {};

TEST_F(KafkaEnvTest, InterfaceFieldIsNotReadAndTheWalkGoesOn) {
  // Variable names are the prefix plus the upper-cased field name, so BatchBytes is read from
  // BATCHBYTES and not from its json name. Timeout is declared before the other two, so their
  // values show that the walk continued past it.
  Set("VORL_ZQV_ULVOS_KAFKA_META_TIMEOUT", "5s");
  Set("VORL_ZQV_ULVOS_KAFKA_META_COMPRESSED", "true");
  Set("VORL_ZQV_ULVOS_KAFKA_META_BATCHBYTES", "512");
  KafkaConf conf;
  ASSERT_FALSE(OverlayEnvironment(kKafkaUlvoDefaultEnv, &conf));
  EXPECT_TRUE(conf.Timeout.IsNil());
  EXPECT_TRUE(conf.Compressed);
  EXPECT_EQ(conf.BatchBytes, 512);
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
