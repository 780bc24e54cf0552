/*
 * Builds the driver from options or over another connector's client, and gives the other
 * operations their common path to the server. A connector hands its client over through As, which
 * shares the handle rather than opening a new connection. Single commands then run through Do,
 * which checks the client and the context.
 */
#include "temporal/internal/redisv9/redis_v9.h"

#include "redis/errors.h"
#include "temporal/internal/redisv9/client_settings.h"
#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::redisv9 {

redis::Deadline DeadlineOf(const base::Context& ctx) {
  auto d = ctx.Deadline();
  return d ? *d : redis::kNoDeadline;
}

base::Error MapClosed(const base::Error& err) {
  return base::Is(err, redis::ErrClosed) ? temperr::ClosedConnection : err;
}

base::Error NewRedisV9WithOpts(const std::vector<model::OptionPtr>& options,
                               std::shared_ptr<RedisV9>* out) {
  model::BaseConfig config;
  for (const model::OptionPtr& opt : options) {
    // Null options are skipped.
    if (opt) opt->Apply(&config);
  }
  ClientSettings settings;
  if (base::Error err = BuildClientSettings(config, &settings)) return err;
  *out = std::make_shared<RedisV9>(nullptr, NewClient(settings));
  return base::Error();
}

base::Error NewRedisV9WithConnection(std::shared_ptr<model::Connector> connector,
                                     std::shared_ptr<RedisV9>* out) {
  ClientHandle client;
  // The any must hold exactly a ClientHandle pointer, the type As looks for. The handle is tested
  // too, because As can succeed while handing out an empty one.
  if (!connector || !connector->As(std::any(&client)) || !client) {
    return temperr::InvalidConnector;
  }
  *out = std::make_shared<RedisV9>(std::move(connector), std::move(client));
  return base::Error();
}

base::Error NewFacadeDriver(std::shared_ptr<model::Connector> connector,
                            std::shared_ptr<RedisV9>* out) {
  if (!connector) return temperr::InvalidConnector;
  // The kind is compared before As is called, so a foreign connector gets its own error.
  if (connector->Type() != kType) return temperr::InvalidHandlerType;
  return NewRedisV9WithConnection(std::move(connector), out);
}

bool RedisV9::As(const std::any& target) {
  // The pointer form of any_cast yields null on another type instead of throwing.
  if (auto* const* handle = std::any_cast<ClientHandle*>(&target)) {
    if (*handle == nullptr) return false;
    **handle = client_;
    return true;
  }
  return false;
}

base::Error RedisV9::Disconnect(const base::Context&) {
  if (!client_) return temperr::InvalidRedisClient;
  return client_->Close();
}

// Checking the context first keeps a cancelled call from reaching the server.
base::Error RedisV9::Do(const base::Context& ctx, const redis::Command& cmd, redis::Reply* reply) {
  if (!client_) return temperr::InvalidRedisClient;
  if (base::Error err = ctx.Err()) return err;
  return client_->Do(cmd, DeadlineOf(ctx), reply);
}

base::Error RedisV9::Ping(const base::Context& ctx) {
  redis::Reply r;
  return Do(ctx, {"PING"}, &r);
}

}  // namespace norq::temporal::internal::redisv9
