// The registry of writer kinds: one zero-valued writer of each kind this
// build provides, by key. It knows every writer, so it sits above the SQL
// and MongoDB writers and the exporters, none of which reads it.
//
// Thread-safety: may be called from any thread; the registry is made once
// (C++ static initialisation) and never changes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analytics/ulvos/ulvo.h"

namespace norq::analytics::ulvos::registry {

// Writer key to a zero-valued writer of that kind, in registration order.
const std::vector<std::pair<std::string, std::shared_ptr<const Ulvo>>>& AvailableUlvos();

}  // namespace norq::analytics::ulvos::registry
