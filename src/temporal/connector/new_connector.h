// NewConnector: the Redis connection that the facades are made over.
//
// The connection owns its client, which every facade made over it shares;
// Disconnect on any of them closes the client for all. The client does
// not connect here: connections are opened on first use.
//
// Thread-safety: the function may be called from any thread; the
// connection is safe for concurrent use.
#pragma once

#include <memory>
#include <vector>

#include "base/error.h"
#include "temporal/model/connector.h"
#include "temporal/model/option.h"

namespace norq::temporal::connector {

// Builds the connection and its client from the options, applied in
// order; fails with the driver's errors (missing Redis settings, TLS).
base::Error NewConnector(const std::vector<model::OptionPtr>& options,
                         std::shared_ptr<model::Connector>* out);

}  // namespace norq::temporal::connector
