// The Kafka writer's least-bytes partition balancer: each message goes to
// the partition that has received the fewest bytes (key and value) through
// this balancer so far, the lowest-numbered among equals. The counts start
// at zero for every writer, and afresh when the topic's partition count
// changes.
//
// Thread-safety: Pick may be called from any thread; librdkafka calls the
// partitioner from the producing thread or from its own.
#pragma once

#include <librdkafka/rdkafka.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace norq::analytics::ulvos::exporters {

class LeastBytesBalancer {
 public:
  // The partition, of partitions (at least 1), for a message of bytes.
  int32_t Pick(size_t bytes, int32_t partitions);

  // librdkafka's partitioner: rkt_opaque is the balancer (the topic's
  // opaque) and msg_opaque the message's value, a std::string, which must
  // stay alive until the message is partitioned.
  static int32_t Partition(const rd_kafka_topic_t* topic, const void* key, size_t keylen,
                           int32_t partitions, void* rkt_opaque, void* msg_opaque);

 private:
  std::mutex mu_;
  std::vector<uint64_t> bytes_;
};

}  // namespace norq::analytics::ulvos::exporters
