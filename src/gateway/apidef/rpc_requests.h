// The gateway's own forms of the request records it sends over the RPC
// stream. They have the fields of the control plane's records of the same
// names and travel by field name, so either form decodes into the other;
// they are told apart only by the names they are registered under
// ("*apidef.DefRequest" beside "*models.DefRequest").
//
// Thread-safety: plain values. RegisterRPCRequestTypes belongs to start-up.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {

struct DefRequest {
  std::string OrgId;
  reflect::Slice<std::string> Tags;
  bool LoadOAS = false;
};
NORQ_RECORD(DefRequest, "apidef", (OrgId, ""), (Tags, ""), (LoadOAS, ""));
NORQ_RECORD_EXTERN(DefRequest)

struct GroupLoginRequest {
  std::string UserKey;
  std::string GroupID;
  bool ForceSync = false;
  reflect::Bytes Node;
};
NORQ_RECORD(GroupLoginRequest, "apidef", (UserKey, ""), (GroupID, ""), (ForceSync, ""), (Node, ""));
NORQ_RECORD_EXTERN(GroupLoginRequest)

struct GroupKeySpaceRequest {
  std::string OrgID;
  std::string GroupID;
};
NORQ_RECORD(GroupKeySpaceRequest, "apidef", (OrgID, ""), (GroupID, ""));
NORQ_RECORD_EXTERN(GroupKeySpaceRequest)

struct InboundData {
  std::string KeyName;
  std::string Value;
  std::string SessionState;
  int64_t Timeout = 0;
  int64_t Per = 0;
  int64_t Expire = 0;
};
NORQ_RECORD(InboundData, "apidef", (KeyName, ""), (Value, ""), (SessionState, ""), (Timeout, ""),
            (Per, ""), (Expire, ""));
NORQ_RECORD_EXTERN(InboundData)

// Registers the four records with the stream as pointers, under
// "*apidef.InboundData", "*apidef.DefRequest", "*apidef.GroupLoginRequest"
// and "*apidef.GroupKeySpaceRequest", in that order. Calling it again is
// harmless.
base::Error RegisterRPCRequestTypes();

}  // namespace norq::gateway::apidef
