/*
 * Registers the RPC payload types and turns a decoded argument into the data layer's own record.
 * The Of functions share one template, Accept, which tests the dynamic value against the possible
 * types and copies out the match; those with a twin also pass a lambda that rebuilds the record
 * from the twin's fields.
 */
#include "models/rpc_requests.h"

#include "encoding/gob/registry.h"
#include "gateway/apidef/rpc_requests.h"
#include "models/keys_values_pair.h"

namespace norq::models {

NORQ_RECORD_INSTANCE(DefRequest)
NORQ_RECORD_INSTANCE(IdPRequest)
NORQ_RECORD_INSTANCE(GroupLoginRequest)
NORQ_RECORD_INSTANCE(GroupKeySpaceRequest)
NORQ_RECORD_INSTANCE(InboundData)

namespace {

namespace twin = gateway::apidef;
using reflect::Ptr;

// The record held by request as T, *T, Twin or *Twin, copied.
template <class T, class Twin, class Convert>
std::optional<T> Accept(const reflect::Dynamic& request, Convert convert) {
  if (const auto* p = request.As<Ptr<T>>()) {
    // A nil pointer of the right type ends the search as "no record", so it is never dereferenced.
    if (!*p) return std::nullopt;
    return **p;
  }
  if (const auto* v = request.As<T>()) return *v;
  // With Twin void this block is discarded at compile time, so Ptr<void> is never formed and the
  // nullptr passed as convert is never called.
  if constexpr (!std::is_same_v<Twin, void>) {
    if (const auto* p = request.As<Ptr<Twin>>()) {
      if (!*p) return std::nullopt;
      return convert(**p);
    }
    if (const auto* v = request.As<Twin>()) return convert(*v);
  }
  return std::nullopt;
}

}  // namespace

base::Error RegisterRPCPayloadTypes() {
  namespace gob = encoding::gob;
  // The first failure is returned at once, which leaves the names after it unregistered by this
  // call.
  if (auto err = gob::RegisterName<Ptr<KeysValuesPair>>("*models.KeysValuesPair")) return err;
  if (auto err = gob::RegisterName<Ptr<InboundData>>("*models.InboundData")) return err;
  if (auto err = gob::RegisterName<Ptr<DefRequest>>("*models.DefRequest")) return err;
  if (auto err = gob::RegisterName<Ptr<GroupLoginRequest>>("*models.GroupLoginRequest")) {
    return err;
  }
  if (auto err = gob::RegisterName<Ptr<GroupKeySpaceRequest>>("*models.GroupKeySpaceRequest")) {
    return err;
  }
  if (auto err = gob::RegisterName<Ptr<KeysValuesPair>>("*models.KeysValuesPair")) return err;
  return gob::RegisterName<Ptr<IdPRequest>>("*models.IdPRequest");
}

std::optional<DefRequest> DefRequestOf(const reflect::Dynamic& request) {
  return Accept<DefRequest, twin::DefRequest>(request, [](const twin::DefRequest& r) {
    return DefRequest{r.OrgId, r.Tags, r.LoadOAS};
  });
}

std::optional<IdPRequest> IdPRequestOf(const reflect::Dynamic& request) {
  return Accept<IdPRequest, void>(request, nullptr);
}

std::optional<GroupLoginRequest> GroupLoginRequestOf(const reflect::Dynamic& request) {
  return Accept<GroupLoginRequest, twin::GroupLoginRequest>(
      request, [](const twin::GroupLoginRequest& r) {
        return GroupLoginRequest{r.UserKey, r.GroupID, r.ForceSync, r.Node};
      });
}

std::optional<GroupKeySpaceRequest> GroupKeySpaceRequestOf(const reflect::Dynamic& request) {
  return Accept<GroupKeySpaceRequest, twin::GroupKeySpaceRequest>(
      request, [](const twin::GroupKeySpaceRequest& r) {
        return GroupKeySpaceRequest{r.OrgID, r.GroupID};
      });
}

std::optional<InboundData> InboundDataOf(const reflect::Dynamic& request) {
  return Accept<InboundData, twin::InboundData>(request, [](const twin::InboundData& r) {
    // The fields are matched by position: three strings, then three int64_t values. Swapping two
    // of the same type in either place would still compile and would silently mix up, say, Timeout
    // and Per.
    return InboundData{r.KeyName, r.Value, r.SessionState, r.Timeout, r.Per, r.Expire};
  });
}

}  // namespace norq::models
