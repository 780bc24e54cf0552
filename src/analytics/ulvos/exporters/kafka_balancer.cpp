/*
 * Spreads messages over partitions by running byte totals: librdkafka enters through the static
 * Partition, which recovers the balancer from the topic's opaque and passes the key and value
 * sizes to Pick, where a mutex guards the totals.
 */
#include "analytics/ulvos/exporters/kafka_balancer.h"

#include <algorithm>
#include <string>

namespace norq::analytics::ulvos::exporters {

int32_t LeastBytesBalancer::Pick(size_t bytes, int32_t partitions) {
  std::lock_guard<std::mutex> lock(mu_);
  // The vector starts empty, so the first call also sizes it here.
  if (bytes_.size() != static_cast<size_t>(partitions)) bytes_.assign(partitions, 0);
  // min_element keeps the first of equal counts.
  auto least = std::min_element(bytes_.begin(), bytes_.end());
  *least += bytes;
  return static_cast<int32_t>(least - bytes_.begin());
}

int32_t LeastBytesBalancer::Partition(const rd_kafka_topic_t*, const void*, size_t keylen,
                                      int32_t partitions, void* rkt_opaque, void* msg_opaque) {
  const auto* value = static_cast<const std::string*>(msg_opaque);
  const size_t bytes = keylen + (value != nullptr ? value->size() : 0);
  return static_cast<LeastBytesBalancer*>(rkt_opaque)->Pick(bytes, partitions);
}

}  // namespace norq::analytics::ulvos::exporters
