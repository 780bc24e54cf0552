/*
 * Builds a Redis driver over the connector and hands it out as a Set; on failure *out is not
 * written.
 */
#include "temporal/set/new_set.h"

#include "temporal/internal/redisv9/redis_v9.h"

namespace norq::temporal::set {

base::Error NewSet(std::shared_ptr<model::Connector> connector, std::shared_ptr<model::Set>* out) {
  std::shared_ptr<internal::redisv9::RedisV9> driver;
  if (base::Error err = internal::redisv9::NewFacadeDriver(std::move(connector), &driver)) {
    return err;
  }
  *out = std::move(driver);
  return base::Error();
}

}  // namespace norq::temporal::set
