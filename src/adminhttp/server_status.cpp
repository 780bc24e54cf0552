#include "adminhttp/server_status.h"

#include <mutex>

namespace norq::adminhttp {

serverStatus QuobeStatus;

void serverStatus::SetAlive(bool alive) {
  std::unique_lock lock(mu);
  Alive = alive;
}

bool serverStatus::IsAlive() const {
  std::shared_lock lock(mu);
  return Alive;
}

healthcheck::HealthStatus QuobeHealthcheck(base::Error*) {
  return QuobeStatus.IsAlive() ? healthcheck::kStatusPass : healthcheck::kStatusFail;
}

}  // namespace norq::adminhttp
