// The RPC payload records that gateways send as the arguments of the
// gateway functions: DefRequest, IdPRequest, GroupLoginRequest,
// GroupKeySpaceRequest and InboundData (KeysValuesPair, the one result
// record, has its own file).
//
// They travel only on the RPC stream, by field name, so the field names are
// wire constants and the records have no JSON keys. Each is registered as
// "*models." followed by its name. Gateways may send the gateway's twins
// ("*apidef.DefRequest" and so on, gateway/apidef/rpc_requests.h) instead;
// the ...Of functions below accept either form where the data layer's
// record is expected.
//
// Thread-safety: plain values. RegisterRPCPayloadTypes belongs to start-up;
// the ...Of functions may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::models {

struct DefRequest {
  std::string OrgId;
  reflect::Slice<std::string> Tags;
  bool LoadOAS = false;
};
NORQ_RECORD(DefRequest, "models", (OrgId, ""), (Tags, ""), (LoadOAS, ""));
NORQ_RECORD_EXTERN(DefRequest)

struct IdPRequest {
  std::string OrgId;
  reflect::Slice<std::string> Tags;
  std::string ClientIdPID;
};
NORQ_RECORD(IdPRequest, "models", (OrgId, ""), (Tags, ""), (ClientIdPID, ""));
NORQ_RECORD_EXTERN(IdPRequest)

// Node holds the JSON text of a NodeData.
struct GroupLoginRequest {
  std::string UserKey;
  std::string GroupID;
  bool ForceSync = false;
  reflect::Bytes Node;
};
NORQ_RECORD(GroupLoginRequest, "models", (UserKey, ""), (GroupID, ""), (ForceSync, ""), (Node, ""));
NORQ_RECORD_EXTERN(GroupLoginRequest)

struct GroupKeySpaceRequest {
  std::string OrgID;
  std::string GroupID;
};
NORQ_RECORD(GroupKeySpaceRequest, "models", (OrgID, ""), (GroupID, ""));
NORQ_RECORD_EXTERN(GroupKeySpaceRequest)

// SessionState holds a session record as JSON text.
struct InboundData {
  std::string KeyName;
  std::string Value;
  std::string SessionState;
  int64_t Timeout = 0;
  int64_t Per = 0;
  int64_t Expire = 0;
};
NORQ_RECORD(InboundData, "models", (KeyName, ""), (Value, ""), (SessionState, ""), (Timeout, ""),
            (Per, ""), (Expire, ""));
NORQ_RECORD_EXTERN(InboundData)

// Registers the payload records with the stream as pointers, in this order:
// "*models.KeysValuesPair", "*models.InboundData", "*models.DefRequest",
// "*models.GroupLoginRequest", "*models.GroupKeySpaceRequest",
// "*models.KeysValuesPair" (again, harmless), "*models.IdPRequest".
// Calling it again is harmless.
base::Error RegisterRPCPayloadTypes();

// A request decoded from the stream as the data layer's record, from either
// package's record (by pointer, as the stream delivers them, or by value);
// nothing for any other value, nil included. IdPRequest has no twin.
std::optional<DefRequest> DefRequestOf(const reflect::Dynamic& request);
std::optional<IdPRequest> IdPRequestOf(const reflect::Dynamic& request);
std::optional<GroupLoginRequest> GroupLoginRequestOf(const reflect::Dynamic& request);
std::optional<GroupKeySpaceRequest> GroupKeySpaceRequestOf(const reflect::Dynamic& request);
std::optional<InboundData> InboundDataOf(const reflect::Dynamic& request);

}  // namespace norq::models
