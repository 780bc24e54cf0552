#include "temporal/connector/new_connector.h"

#include "temporal/internal/redisv9/redis_v9.h"

namespace norq::temporal::connector {

base::Error NewConnector(const std::vector<model::OptionPtr>& options,
                         std::shared_ptr<model::Connector>* out) {
  std::shared_ptr<internal::redisv9::RedisV9> conn;
  if (base::Error err = internal::redisv9::NewRedisV9WithOpts(options, &conn)) return err;
  *out = std::move(conn);
  return base::Error();
}

}  // namespace norq::temporal::connector
