// NewSet: a set facade over an existing Redis connection.
//
// The facade shares the connection's client; it is a cheap view, never a
// client of its own.
//
// Thread-safety: the function may be called from any thread; the facade is
// safe for concurrent use.
#pragma once

#include <memory>

#include "base/error.h"
#include "temporal/model/connector.h"
#include "temporal/model/set.h"

namespace norq::temporal::set {

// Fails with InvalidConnector for an absent connector or one that yields no
// Redis client, and with InvalidHandlerType when its Type is not "redisv9".
base::Error NewSet(std::shared_ptr<model::Connector> connector, std::shared_ptr<model::Set>* out);

}  // namespace norq::temporal::set
