// NodeData: what a gateway node says about itself when it logs in with its
// group, sent as JSON text in GroupLoginRequest.Node. The node registry
// stores the text as received and decodes it again when it lists nodes.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>

#include "reflect/describe.h"

namespace norq::models {

struct HealthCheckItem {
  std::string Status;
  std::string Output;
  std::string ComponentType;
  std::string ComponentID;
  std::string Time;
};
// The tag, not the field name, sets the JSON key, so ComponentID travels as componentId. Status
// and Time lack omitempty and are written even when empty.
NORQ_RECORD(HealthCheckItem, "models", (Status, R"(json:"status")"),
            (Output, R"(json:"output,omitempty")"),
            (ComponentType, R"(json:"componentType,omitempty")"),
            (ComponentID, R"(json:"componentId,omitempty")"), (Time, R"(json:"time")"));
NORQ_RECORD_EXTERN(HealthCheckItem)

struct LoadedAPIInfo {
  std::string APIID;
};
NORQ_RECORD(LoadedAPIInfo, "models", (APIID, R"(json:"api_id")"));
NORQ_RECORD_EXTERN(LoadedAPIInfo)

struct LoadedPolicyInfo {
  std::string PolicyID;
};
NORQ_RECORD(LoadedPolicyInfo, "models", (PolicyID, R"(json:"policy_id")"));
NORQ_RECORD_EXTERN(LoadedPolicyInfo)

struct GWStats {
  reflect::GoInt APIsCount = 0;
  reflect::GoInt PoliciesCount = 0;
  reflect::Slice<LoadedAPIInfo> LoadedAPIs;
  reflect::Slice<LoadedPolicyInfo> LoadedPolicies;
};
// The counts have no omitempty, so a gateway with nothing loaded still reports 0 for both, while
// its empty lists are left out. Nothing here ties a count to the length of its list.
NORQ_RECORD(GWStats, "models", (APIsCount, R"(json:"apis_count")"),
            (PoliciesCount, R"(json:"policies_count")"),
            (LoadedAPIs, R"(json:"loaded_apis,omitempty")"),
            (LoadedPolicies, R"(json:"loaded_policies,omitempty")"));
NORQ_RECORD_EXTERN(GWStats)

struct HostDetails {
  std::string Hostname;
  reflect::GoInt PID = 0;
  std::string Address;
};
// With empty tags the JSON keys are the field names themselves, such as Hostname and PID, unlike
// the lower-case keys of the other records here.
NORQ_RECORD(HostDetails, "models", (Hostname, ""), (PID, ""), (Address, ""));
NORQ_RECORD_EXTERN(HostDetails)

struct NodeData {
  std::string NodeID;
  std::string APIKey;
  std::string GroupID;
  std::string NodeVersion;
  bool NodeIsSegmented = false;
  int64_t TTL = 0;  // seconds
  reflect::Slice<std::string> Tags;
  reflect::Map<std::string, HealthCheckItem> Health;
  GWStats Stats;
  // The member has the same name as its type, so the type needs the models:: qualifier.
  models::HostDetails HostDetails;
};
// The registry keeps login text as received, so after a key is renamed here, text stored earlier
// still carries the old key and no longer matches the field.
NORQ_RECORD(NodeData, "models", (NodeID, R"(json:"node_id")"), (APIKey, R"(json:"api_key")"),
            (GroupID, R"(json:"group_id")"), (NodeVersion, R"(json:"node_version")"),
            (NodeIsSegmented, R"(json:"node_is_segmented")"), (TTL, R"(json:"ttl")"),
            (Tags, R"(json:"tags")"), (Health, R"(json:"health")"), (Stats, R"(json:"stats")"),
            (HostDetails, R"(json:"host_details")"));
NORQ_RECORD_EXTERN(NodeData)

}  // namespace norq::models
