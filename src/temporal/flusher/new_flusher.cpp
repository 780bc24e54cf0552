#include "temporal/flusher/new_flusher.h"

#include "temporal/internal/redisv9/redis_v9.h"

namespace norq::temporal::flusher {

base::Error NewFlusher(std::shared_ptr<model::Connector> connector,
                       std::shared_ptr<model::Flusher>* out) {
  std::shared_ptr<internal::redisv9::RedisV9> driver;
  if (base::Error err = internal::redisv9::NewFacadeDriver(std::move(connector), &driver)) {
    return err;
  }
  *out = std::move(driver);
  return base::Error();
}

}  // namespace norq::temporal::flusher
