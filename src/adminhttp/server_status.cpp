/*
 * Keeps one process-wide serving state behind a shared mutex; the readiness check reads it through
 * IsServing.
 */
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

void serverStatus::SetStarved(std::function<bool()> starved) {
  std::unique_lock lock(mu);
  Starved = std::move(starved);
}

bool serverStatus::IsServing() const {
  std::shared_lock lock(mu);
  // The test runs under the shared lock, so it must not call the setters, which would wait for
  // that lock.
  return Alive && !(Starved && Starved());
}

healthcheck::HealthStatus QuobeHealthcheck(base::Error*) {
  return QuobeStatus.IsServing() ? healthcheck::kStatusPass : healthcheck::kStatusFail;
}

}  // namespace norq::adminhttp
