// MessageAdapter: a made-up pub/sub message. The sync worker wraps each
// keyspace event it replays to a new gateway group in one and hands it to
// the keyspace handler, which reads only the payload.
//
// Thread-safety: immutable after construction.
#pragma once

#include <string>
#include <string_view>

#include "temporal/model/queue.h"

namespace norq::models {

inline constexpr std::string_view kMessageAdapterType = "norqmsg";

class MessageAdapter final : public temporal::model::Message {
 public:
  explicit MessageAdapter(std::string msg) : Msg(std::move(msg)) {}

  // "norqmsg".
  std::string Type() const override { return std::string(kMessageAdapterType); }
  // Always empty; never fails.
  base::Error Channel(std::string* channel) const override {
    channel->clear();
    return {};
  }
  // Msg; never fails.
  base::Error Payload(std::string* payload) const override {
    *payload = Msg;
    return {};
  }

  const std::string Msg;
};

}  // namespace norq::models
