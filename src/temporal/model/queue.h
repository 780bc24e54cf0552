// Publish and subscribe: the queue, a subscription and its messages.
//
// Thread-safety: a Queue is safe for concurrent use; a Subscription is
// received from by one thread at a time (Close may come from any); a Message
// is an immutable value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace norq::temporal::model {

class Message {
 public:
  virtual ~Message() = default;
  virtual base::Error Channel(std::string* channel) const = 0;
  virtual base::Error Payload(std::string* payload) const = 0;
  virtual std::string Type() const = 0;
};

class Subscription {
 public:
  virtual ~Subscription() = default;
  virtual base::Error Close() = 0;
  virtual base::Error Receive(const base::Context& ctx, std::shared_ptr<Message>* msg) = 0;
};

class Queue {
 public:
  virtual ~Queue() = default;
  virtual base::Error Publish(const base::Context& ctx, const std::string& channel,
                              const std::string& message, int64_t* receivers) = 0;
  virtual std::shared_ptr<Subscription> Subscribe(const base::Context& ctx,
                                                  const std::vector<std::string>& channels) = 0;
};

}  // namespace norq::temporal::model
