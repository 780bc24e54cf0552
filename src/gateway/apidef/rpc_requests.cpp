/*
 * Registers the four request records for gob as pointer types under explicit names. The calls run
 * in sequence and the first error ends them, leaving the later types untried, so a caller must
 * check the result before relying on any of the names.
 */
#include "gateway/apidef/rpc_requests.h"

#include "encoding/gob/registry.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(DefRequest)
NORQ_RECORD_INSTANCE(GroupLoginRequest)
NORQ_RECORD_INSTANCE(GroupKeySpaceRequest)
NORQ_RECORD_INSTANCE(InboundData)

base::Error RegisterRPCRequestTypes() {
  using reflect::Ptr;
  namespace gob = encoding::gob;
  if (auto err = gob::RegisterName<Ptr<InboundData>>("*apidef.InboundData")) return err;
  if (auto err = gob::RegisterName<Ptr<DefRequest>>("*apidef.DefRequest")) return err;
  if (auto err = gob::RegisterName<Ptr<GroupLoginRequest>>("*apidef.GroupLoginRequest")) {
    return err;
  }
  return gob::RegisterName<Ptr<GroupKeySpaceRequest>>("*apidef.GroupKeySpaceRequest");
}

}  // namespace norq::gateway::apidef
