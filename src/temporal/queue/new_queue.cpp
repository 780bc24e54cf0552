#include "temporal/queue/new_queue.h"

#include "temporal/internal/redisv9/redis_v9.h"
#include "temporal/temperr/errors.h"

namespace norq::temporal::queue {

base::Error NewQueue(std::shared_ptr<model::Connector> connector,
                     std::shared_ptr<model::Queue>* out) {
  if (!connector) return temperr::InvalidConnector;
  if (connector->Type() != internal::redisv9::kType) return temperr::InvalidHandlerType;
  std::shared_ptr<internal::redisv9::RedisV9> driver;
  if (base::Error err = internal::redisv9::NewRedisV9WithConnection(connector, &driver)) {
    return err;
  }
  *out = std::move(driver);
  return base::Error();
}

}  // namespace norq::temporal::queue
