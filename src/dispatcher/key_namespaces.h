// The bridge's own keys in the namespace that gateways read and write.
//
// The client bindings, login sessions and ownership records would let a
// gateway act as another organisation; the backlogs, the analytics hand-off
// list and the node registry belong to every organisation at once. No
// well-behaved gateway names any of them, so every key function refuses
// them and every listing leaves them out.
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

namespace norq::dispatcher {

// Whether key, as the store holds it (after any prefix of the storage
// manager), lies in one of the bridge's own namespaces. A listing pattern
// whose literal start passes this test can match nothing else.
bool internalKey(std::string_view key);

}  // namespace norq::dispatcher
