/*
 * Tells the bridge's own keys from gateway keys by comparing the start of the name with a fixed
 * list.
 */
#include "dispatcher/key_namespaces.h"

#include "node/handler.h"
#include "ownership/handler.h"
#include "storage/storage.h"

namespace norq::dispatcher {
namespace {

// The index is a whole key name but is matched as a prefix too, so longer names that begin with it
// are also internal.
constexpr std::string_view kBridgeNamespaces[] = {
    storage::kRawKeyPrefix,      ownership::kOwnershipKeyPrefix,
    storage::kSessionPrefix,     storage::kAnalyticsPrefix,
    storage::kBackedCachePrefix, node::kNodeKeyPrefix,
    node::kNodeOrgPrefix,        node::kNodesIndex,
};

}  // namespace

bool internalKey(std::string_view key) {
  for (std::string_view ns : kBridgeNamespaces) {
    if (key.starts_with(ns)) return true;
  }
  return false;
}

}  // namespace norq::dispatcher
