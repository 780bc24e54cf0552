// MasterStoreSeed: what a control plane writes into the master database
// before gateways log in (organisations, API definitions, policies,
// identity providers), on either master store, so that one end-to-end
// suite holds both stores to the same assertions. The MongoDB form writes
// documents through ControlPlaneSeed; the PostgreSQL form writes rows with
// psql into a schema of the test process's own, in the control plane's
// table shape (documents as jsonb, identifiers as varchar(24)), and drops
// the schema when it goes.
//
// Thread-safety: one test thread owns each object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing_control_plane_seed.h"

namespace norq::e2e {

// One API definition, active, as a control plane stores it.
struct SeededAPI {
  std::string api_id, org, name;
  // Each list left empty leaves its member out.
  std::vector<std::string> tags, user_owners, user_group_owners;
  // JSON texts: the OpenAPI document ("oas_doc", which makes the API an
  // OpenAPI definition) and the older document form ("oas"); each left
  // empty leaves its member out.
  std::string oas_doc, old_oas;
};

class MasterStoreSeed {
 public:
  virtual ~MasterStoreSeed() = default;

  // Each returns false when the write failed.
  virtual bool Organisation(const std::string& id, bool hybrid) = 0;
  virtual bool API(const SeededAPI& api) = 0;
  // An active policy; mid is its object identifier.
  virtual bool Policy(const std::string& mid, const std::string& id, const std::string& name,
                      const std::string& org) = 0;
  // api_mappings: the JSON object of the identity provider's mappings.
  virtual bool ClientIdP(const std::string& idp_id, const std::string& org, const std::string& name,
                         const std::string& api_mappings) = 0;
  // The value of the configuration's "analytics" member that reaches it.
  virtual std::string AnalyticsSection() const = 0;
};

// Whether the environment names the test server of the master store
// (PostgreSQL when postgres, else MongoDB); why not in *missing.
bool MasterStoreAvailable(bool postgres, std::string* missing);

// Writes through seed (which must outlive the result).
std::unique_ptr<MasterStoreSeed> NewMongoSeed(ControlPlaneSeed* seed);
// Writes into the schema "norq_e2e_<tag>_<pid>" of the test PostgreSQL
// (NORQ_TEST_PG_HOST, _PORT, _USER, _PASSWORD, _DB); null when the schema
// cannot be made.
std::unique_ptr<MasterStoreSeed> NewPostgresSeed(const std::string& tag);

// The PostgreSQL seed when postgres, else the MongoDB one.
std::unique_ptr<MasterStoreSeed> NewMasterStoreSeed(bool postgres, ControlPlaneSeed* seed,
                                                    const std::string& tag);

}  // namespace norq::e2e
