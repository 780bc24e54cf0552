// The error values of the Redis driver and its facades, each a fixed text.
//
// They are sentinels: compare with base::Is, never by text.
//
// Thread-safety: immutable, safe to share.
#pragma once

#include "base/error.h"

namespace norq::temporal::temperr {

extern const base::Error InvalidConnector;
extern const base::Error InvalidOptionsType;
extern const base::Error InvalidHandlerType;
extern const base::Error ClosedConnection;
extern const base::Error KeyNotFound;
extern const base::Error KeyEmpty;
extern const base::Error KeyMisstype;
extern const base::Error InvalidRedisClient;
extern const base::Error InvalidTLSMaxVersion;
extern const base::Error InvalidTLSMinVersion;
extern const base::Error InvalidTLSVersion;
extern const base::Error AppendCertsFromPEM;
extern const base::Error UnknownMessageType;

}  // namespace norq::temporal::temperr
