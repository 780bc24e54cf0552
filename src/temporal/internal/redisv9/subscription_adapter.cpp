/*
 * Passes Close and Receive on to the shared connection and wraps each received message in a
 * messageAdapter.
 */
#include "temporal/internal/redisv9/subscription_adapter.h"

#include "temporal/internal/redisv9/message_adapter.h"
#include "temporal/internal/redisv9/redis_v9.h"
#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::redisv9 {

base::Error subscriptionAdapter::Close() {
  if (!pubsub_) return temperr::InvalidRedisClient;
  return pubsub_->Close();
}

base::Error subscriptionAdapter::Receive(const base::Context& ctx,
                                         std::shared_ptr<model::Message>* msg) {
  if (!pubsub_) return temperr::InvalidRedisClient;
  // Checked before waiting, so a context that has already ended returns its own error, not one
  // passed through MapClosed, and no message is consumed.
  if (base::Error err = ctx.Err()) return err;
  redis::PubSubMessage m;
  if (base::Error err = pubsub_->Receive(DeadlineOf(ctx), &m)) return MapClosed(err);
  *msg = std::make_shared<messageAdapter>(std::move(m));
  return base::Error();
}

}  // namespace norq::temporal::internal::redisv9
