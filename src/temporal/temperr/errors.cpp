/*
 * Defines the sentinel errors, each built once from its text at program start. The header has to
 * stay included: its extern declarations give these const objects external linkage, which a const
 * at namespace scope otherwise lacks, and users in other files would fail to link. Static
 * initialisers in other files must not read them, since the order between files is not fixed.
 */
#include "temporal/temperr/errors.h"

namespace norq::temporal::temperr {

const base::Error InvalidConnector = base::New("invalid connector");
const base::Error InvalidOptionsType = base::New("invalid configuration options type");
const base::Error InvalidHandlerType = base::New("invalid handler type");
const base::Error ClosedConnection = base::New("connection closed");
const base::Error KeyNotFound = base::New("key not found");
const base::Error KeyEmpty = base::New("key cannot be empty");
const base::Error KeyMisstype = base::New("invalid operation for key type");
const base::Error InvalidRedisClient = base::New("invalid redis client");
const base::Error InvalidTLSMaxVersion = base::New(
    "invalid MaxVersion specified. Please specify a valid TLS version: 1.0, 1.1, 1.2, or 1.3");
const base::Error InvalidTLSMinVersion = base::New(
    "invalid MinVersion specified. Please specify a valid TLS version: 1.0, 1.1, 1.2, or 1.3");
const base::Error InvalidTLSVersion = base::New(
    "MinVersion is higher than MaxVersion. Please specify a valid MinVersion that is lower or "
    "equal to MaxVersion");
const base::Error AppendCertsFromPEM = base::New("failed to add CA certificate");
const base::Error UnknownMessageType = base::New("unknown message type");

}  // namespace norq::temporal::temperr
