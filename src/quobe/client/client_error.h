// ClientError: every error the RPC client returns. Exactly one switch says
// what went wrong, so a caller can tell a full queue from a broken
// connection from a failing function or a time-out; the text is the
// underlying error's.
//
// Thread-safety: immutable once made.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace norq::quobe::client {

class ClientError : public base::ErrorImpl {
 public:
  enum class Kind { kTimeout, kConnection, kServer, kOverflow };

  ClientError(Kind kind, base::Error err);

  std::string Message() const override;
  std::vector<base::Error> Causes() const override;

  const bool Timeout;
  const bool Connection;
  const bool Server;
  const bool Overflow;
  const base::Error Err;
};

// A ClientError of kind over an error with text message.
base::Error NewClientError(ClientError::Kind kind, std::string message);

}  // namespace norq::quobe::client
