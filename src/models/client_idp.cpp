#include "models/client_idp.h"

namespace norq::models {}  // namespace norq::models
