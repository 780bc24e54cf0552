// APIOwnership: the one question the organisation caches ask of the
// ownership handler: may the gateway connection client_id see api? The
// ownership package's handler implements it; the caches reach it through
// the process-wide OwnershipHandler, present only with enable_ownership.
//
// Thread-safety: implementations are called from every request task at
// once.
#pragma once

#include <string>

#include "models/api_definition.h"

namespace norq::storage {

class APIOwnership {
 public:
  virtual ~APIOwnership() = default;
  virtual bool IsOwnedAPIPtr(const std::string& client_id, const models::APIDefinition* api) = 0;
};

}  // namespace norq::storage
