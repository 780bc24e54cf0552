/*
 * Builds a Redis driver over the connector and hands it out as a Queue; when that fails, the error
 * is returned and *out stays unchanged.
 */
#include "temporal/queue/new_queue.h"

#include "temporal/internal/redisv9/redis_v9.h"

namespace norq::temporal::queue {

base::Error NewQueue(std::shared_ptr<model::Connector> connector,
                     std::shared_ptr<model::Queue>* out) {
  std::shared_ptr<internal::redisv9::RedisV9> driver;
  if (base::Error err = internal::redisv9::NewFacadeDriver(std::move(connector), &driver)) {
    return err;
  }
  *out = std::move(driver);
  return base::Error();
}

}  // namespace norq::temporal::queue
