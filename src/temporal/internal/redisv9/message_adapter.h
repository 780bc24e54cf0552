// One value received on a subscription, seen as a Message.
//
// Thread-safety: immutable after construction.
#pragma once

#include <string>

#include "redis/pubsub.h"
#include "temporal/model/queue.h"

namespace norq::temporal::internal::redisv9 {

inline constexpr std::string_view kTypeSubscription = "subscription";
inline constexpr std::string_view kTypeMessage = "message";

class messageAdapter final : public model::Message {
 public:
  explicit messageAdapter(redis::PubSubMessage msg) : msg_(std::move(msg)) {}

  // "subscription", "message", or the text of UnknownMessageType.
  std::string Type() const override;
  // The channel of a confirmation or a message.
  base::Error Channel(std::string* channel) const override;
  // A message's payload; a confirmation's kind ("subscribe").
  base::Error Payload(std::string* payload) const override;

 private:
  redis::PubSubMessage msg_;
};

}  // namespace norq::temporal::internal::redisv9
