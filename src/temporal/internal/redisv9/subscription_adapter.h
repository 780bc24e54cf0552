// The client's subscription connection, seen as a Subscription.
//
// Thread-safety: one thread Receives at a time; Close may come from any
// thread and ends a Receive that is waiting.
#pragma once

#include <memory>

#include "redis/pubsub.h"
#include "temporal/model/queue.h"

namespace norq::temporal::internal::redisv9 {

class subscriptionAdapter final : public model::Subscription {
 public:
  // A null pubsub stands for a driver without a usable client: Receive
  // fails with InvalidRedisClient.
  explicit subscriptionAdapter(std::shared_ptr<redis::PubSub> pubsub)
      : pubsub_(std::move(pubsub)) {}

  base::Error Close() override;
  // Waits until the context's deadline, or without limit when it has none;
  // either way a connection that stops answering the client's idle PINGs
  // ends the wait with an error (redis/pubsub.h).
  base::Error Receive(const base::Context& ctx, std::shared_ptr<model::Message>* msg) override;

 private:
  std::shared_ptr<redis::PubSub> pubsub_;
};

}  // namespace norq::temporal::internal::redisv9
