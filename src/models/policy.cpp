#include "models/policy.h"

namespace norq::models {}  // namespace norq::models
