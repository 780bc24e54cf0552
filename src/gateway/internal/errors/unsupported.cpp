/*
 * Defines the single ErrUnsupported object that the header declares.
 */
#include "gateway/internal/errors/unsupported.h"

namespace norq::gateway::internal::errors {

const base::Error ErrUnsupported = base::New("unsupported operation");

}  // namespace norq::gateway::internal::errors
