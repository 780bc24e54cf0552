/*
 * Answers an organisation's API definitions, identity providers and policies as JSON text, and
 * only to a client bound to that organisation. Each function takes the bound organisation from
 * authorisedOrg, compares it with the one the request names and only then asks the storage layer;
 * two of them share that step through parseAndAuthDefRequest. Policy loads also go through one
 * single-flight group, keyed by the cache key.
 */
#include "dispatcher/definitions.h"

#include "base/single_flight.h"
#include "dispatcher/client_auth.h"
#include "dispatcher/log.h"
#include "storage/org_data_cache.h"

namespace norq::dispatcher {
namespace {

base::SingleFlight<std::string> policiesSingleflight;

}  // namespace

std::pair<models::DefRequest, base::Error> parseAndAuthDefRequest(const std::string& client_id,
                                                                  const reflect::Dynamic& request) {
  std::optional<std::string> bound = authorisedOrg(client_id);
  // Authentication comes before the request is decoded, so an unbound caller gets ErrorDenied even
  // with a request of the wrong type.
  if (!bound) return {{}, ErrorDenied};
  std::optional<models::DefRequest> req = models::DefRequestOf(request);
  if (!req) return {{}, base::New(kInputInterfaceNotSupported)};
  if (*bound != req->OrgId) return {{}, ErrorDenied};
  return {std::move(*req), {}};
}

std::pair<reflect::Dynamic, base::Error> GetApiDefinitions(const std::string& client_id,
                                                           const reflect::Dynamic& request) {
  auto [req, err] = parseAndAuthDefRequest(client_id, request);
  storage::SharedText json;
  // The load runs only when authentication gave no error; otherwise req is empty and its OrgId
  // must not be used.
  if (!err)
    err = storage::GetAPIDefinitionsAsJSON(req.OrgId, req.Tags, client_id, req.LoadOAS, &json);
  if (err) {
    log.WithError(err).Error("getting api definitions");
    return {reflect::Dynamic(), err};
  }
  // No error and no text is a valid outcome: the caller gets an empty string value, not an empty
  // Dynamic.
  if (!json) return {reflect::Dynamic::Of(std::string()), {}};
  // The writer only reads the value, so it may alias the cached text.
  std::shared_ptr<void> shared(std::const_pointer_cast<std::string>(json));
  return {reflect::Dynamic(reflect::TypeOf<std::string>(), std::move(shared)), {}};
}

std::pair<std::string, base::Error> GetClientIdPs(const std::string& client_id,
                                                  const reflect::Dynamic& request) {
  auto [req, err] = parseAndAuthDefRequest(client_id, request);
  std::string json;
  if (!err) err = storage::GetClientIdPsAsJSON(req.OrgId, req.Tags, client_id, &json);
  if (err) {
    log.WithError(err).Error("getting client IdPs");
    return {"", err};
  }
  return {std::move(json), {}};
}

std::pair<std::string, base::Error> GetClientIdP(const std::string& client_id,
                                                 const reflect::Dynamic& request) {
  std::optional<std::string> bound = authorisedOrg(client_id);
  if (!bound) return {"", ErrorDenied};
  std::optional<models::IdPRequest> req = models::IdPRequestOf(request);
  if (!req) return {"", base::New(kInputInterfaceNotSupported)};
  if (*bound != req->OrgId) return {"", ErrorDenied};
  std::string json;
  base::Error err =
      storage::GetClientIdPAsJSON(req->OrgId, req->ClientIdPID, req->Tags, client_id, &json);
  if (err) return {"", err};
  return {std::move(json), {}};
}

std::pair<std::string, base::Error> GetPolicies(const std::string& client_id,
                                                const std::string& org_id) {
  std::optional<std::string> bound = authorisedOrg(client_id);
  if (!bound || *bound != org_id) return {"", ErrorDenied};
  auto [key, generation] = storage::PoliciesJSONCacheKeyWithGeneration(org_id);
  auto result = policiesSingleflight.Do(key, [&] {
    storage::SharedText json;
    base::Error err = storage::GetPoliciesAsJSON(org_id, &json);
    // Logging inside the callback ties the line to a load that ran, not to each caller that
    // receives its result.
    if (err) log.WithError(err).Error("getting policies");
    // json may be null, so it is tested before being dereferenced; an error travels beside the
    // string.
    return std::pair<std::string, base::Error>(json ? *json : std::string(), err);
  });
  if (result.err) return {"", result.err};
  return {*result.value, {}};
}

}  // namespace norq::dispatcher
