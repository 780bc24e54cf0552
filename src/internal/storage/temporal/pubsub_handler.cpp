// StartPubSubHandler: one subscription, its messages handed to a callback
// on the calling task until the context ends or the subscription breaks.
// Whether to subscribe again is the caller's choice.
#include "internal/storage/temporal/blocking_lock.h"
#include "internal/storage/temporal/facades.h"
#include "internal/storage/temporal/package_log.h"
#include "internal/storage/temporal/storage_manager.h"

namespace norq::internal::storage::temporal {

namespace model = norq::temporal::model;

namespace {

constexpr std::string_view kTypeMessage = "message";
constexpr std::string_view kTypeSubscription = "subscription";

// Closes the subscription on every way out.
struct CloseOnExit {
  std::shared_ptr<model::Subscription> sub;
  ~CloseOnExit() {
    if (sub) sub->Close();
  }
};

}  // namespace

base::Error StorageManager::StartPubSubHandler(const base::Context& ctx, const std::string& channel,
                                               const MessageHandler& handler) {
  std::shared_ptr<model::Queue> queue;
  {
    std::unique_lock<std::mutex> lock = LockBlocking(mu_);
    queue = facades_->queue;
  }
  if (!queue) return base::New(std::string(kRedisConnectionFailed));

  CloseOnExit sub{queue->Subscribe(ctx, {channel})};
  // A receive waits on the connection only until a deadline; closing the
  // subscription when the context ends wakes it for a cancellation too.
  base::DoneRegistration on_done = ctx.OnDone([s = sub.sub] { s->Close(); });
  for (;;) {
    if (ctx.IsDone()) return base::Error();
    std::shared_ptr<model::Message> msg;
    if (base::Error err = sub.sub->Receive(ctx, &msg)) {
      if (ctx.IsDone()) return base::Error();
      package_log.Error("Error while receiving pubsub message:" + err.Message());
      return err;
    }
    std::string type = msg->Type();
    if (type == kTypeMessage) {
      handler(*msg);
    } else if (type == kTypeSubscription) {
      std::string subscribed;
      if (!msg->Channel(&subscribed)) package_log.Info("Subscription started: " + subscribed);
    } else {
      package_log.Error("Redis disconnected or error received, attempting to reconnect ");
      return base::New(std::string(kRedisDisconnected));
    }
  }
}

}  // namespace norq::internal::storage::temporal
