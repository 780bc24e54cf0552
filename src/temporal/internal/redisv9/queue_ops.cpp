// The Queue facade's operations.
#include "temporal/internal/redisv9/redis_v9.h"
#include "temporal/internal/redisv9/subscription_adapter.h"
#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::redisv9 {

// The count is zeroed first, so a failed publish reports no receivers. Zero with no error means
// nobody was subscribed.
base::Error RedisV9::Publish(const base::Context& ctx, const std::string& channel,
                             const std::string& message, int64_t* receivers) {
  *receivers = 0;
  redis::Reply r;
  if (base::Error err = Do(ctx, {"PUBLISH", channel, message}, &r)) return MapClosed(err);
  *receivers = r.integer;
  return base::Error();
}

// The context isn't used, and there is no error to return: without a client the caller still gets
// a non-null subscription, built over a null one.
std::shared_ptr<model::Subscription> RedisV9::Subscribe(const base::Context&,
                                                        const std::vector<std::string>& channels) {
  if (!client_) return std::make_shared<subscriptionAdapter>(nullptr);
  return std::make_shared<subscriptionAdapter>(client_->Subscribe(channels));
}

}  // namespace norq::temporal::internal::redisv9
