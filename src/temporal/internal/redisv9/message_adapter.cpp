/*
 * Presents a received pub/sub value by its kind. Each accessor branches on the kind for itself, so
 * they can be called in any order.
 */
#include "temporal/internal/redisv9/message_adapter.h"

#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::redisv9 {

using Kind = redis::PubSubMessage::Kind;

// There is no error to return here, so an unknown kind is reported through the text.
std::string messageAdapter::Type() const {
  switch (msg_.kind) {
    case Kind::kSubscription:
      return std::string(kTypeSubscription);
    case Kind::kMessage:
      return std::string(kTypeMessage);
    default:
      return temperr::UnknownMessageType.Message();
  }
}

// On an unknown kind the output is left untouched.
base::Error messageAdapter::Channel(std::string* channel) const {
  if (msg_.kind != Kind::kSubscription && msg_.kind != Kind::kMessage) {
    return temperr::UnknownMessageType;
  }
  *channel = msg_.channel;
  return base::Error();
}

base::Error messageAdapter::Payload(std::string* payload) const {
  switch (msg_.kind) {
    case Kind::kSubscription:
      *payload = msg_.type;
      return base::Error();
    case Kind::kMessage:
      *payload = msg_.payload;
      return base::Error();
    default:
      return temperr::UnknownMessageType;
  }
}

}  // namespace norq::temporal::internal::redisv9
