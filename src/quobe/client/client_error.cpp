/*
 * Derives all four flags from one Kind, so exactly one is true: kOverflow sets Overflow and clears
 * the rest. Text and cause both come from the wrapped Err.
 */
#include "quobe/client/client_error.h"

namespace norq::quobe::client {

ClientError::ClientError(Kind kind, base::Error err)
    : Timeout(kind == Kind::kTimeout),
      Connection(kind == Kind::kConnection),
      Server(kind == Kind::kServer),
      Overflow(kind == Kind::kOverflow),
      Err(std::move(err)) {}

std::string ClientError::Message() const { return Err.Message(); }

std::vector<base::Error> ClientError::Causes() const { return {Err}; }

base::Error NewClientError(ClientError::Kind kind, std::string message) {
  return base::Error::From<ClientError>(kind, base::New(std::move(message)));
}

}  // namespace norq::quobe::client
