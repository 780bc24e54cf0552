/*
 * Checks through the function table that definitions, policies and identity providers are answered
 * to a client of the organisation and refused to others. SetUp logs one client in to a fresh
 * organisation and puts one API and one policy into the test store. The tests then call as that
 * client, as an unknown one or with another organisation's id, and compare the error text or
 * search the JSON.
 */
#include "dispatcher/definitions.h"

#include <gtest/gtest.h>

#include "dispatcher/client_auth.h"
#include "dispatcher/testing_fixture_test.h"
#include "gateway/apidef/rpc_requests.h"
#include "storage/store/dummy_store.h"

namespace norq::dispatcher {
namespace {

using testing::Answer;

class DefinitionsTest : public testing::FunctionTableTest {
 protected:
  void SetUp() override {
    FunctionTableTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    client_ = Unique("client");
    org_ = Unique("org");
    LoggedIn(client_, org_);
    // The lock is held until SetUp returns and so covers both tables filled below.
    auto lock = store_->Lock();
    auto api = reflect::Ptr<models::APIDefinition>::Make();
    api->APIDefinition.APIID = "api-1";
    api->APIDefinition.OrgID = org_;
    store_->APIDefinitions[org_] = storage::store::APIDefinitionList{api};
    reflect::Dynamic::Object policy;
    policy["name"] = reflect::Dynamic::Of(std::string("gold"));
    store_->Policies[org_] = storage::store::PolicyList{reflect::Dynamic::Of(policy)};
  }
  reflect::Dynamic Def(const std::string& org) {
    models::DefRequest d;
    d.OrgId = org;
    return reflect::Dynamic::Of(reflect::Ptr<models::DefRequest>::Make(d));
  }
  std::string client_, org_;
};

TEST_F(DefinitionsTest, OwnOrganisationIsAnsweredOthersDenied) {
  Answer own = Call(client_, "GetApiDefinitions", Def(org_));
  ASSERT_EQ(own.error, "");
  EXPECT_NE(own.Get<std::string>().find(R"("api_id":"api-1")"), std::string::npos)
      << own.Get<std::string>();
  // The gateway's own DefRequest type must be accepted like the data layer's and give the very
  // same text.
  gateway::apidef::DefRequest twin;
  twin.OrgId = org_;
  EXPECT_EQ(CallWith(client_, "GetApiDefinitions", reflect::Ptr<decltype(twin)>::Make(twin))
                .Get<std::string>(),
            own.Get<std::string>());

  const std::string other = Unique("other");
  // Two refusals per function: a bound client naming another organisation, and an unbound client
  // naming an existing one.
  for (const char* name : {"GetApiDefinitions", "GetClientIdPs"}) {
    EXPECT_EQ(Call(client_, name, Def(other)).error, kAccessDenied) << name;
    EXPECT_EQ(Call(Unique("stranger"), name, Def(org_)).error, kAccessDenied) << name;
  }
  EXPECT_EQ(Call(client_, "GetPolicies", reflect::Dynamic::Of(other)).error, kAccessDenied);
  models::IdPRequest idp;
  idp.OrgId = other;
  EXPECT_EQ(CallWith(client_, "GetClientIdP", reflect::Ptr<models::IdPRequest>::Make(idp)).error,
            kAccessDenied);
}

TEST_F(DefinitionsTest, WrongRequestTypesAreRefused) {
  // client_ is logged in, so authentication passes and the error is about the type alone.
  const reflect::Dynamic text = reflect::Dynamic::Of(std::string("x"));
  for (const char* name : {"GetApiDefinitions", "GetClientIdPs", "GetClientIdP"}) {
    EXPECT_EQ(Call(client_, name, text).error, kInputInterfaceNotSupported) << name;
  }
  // "GetClientIdP" takes the data layer's record only.
  gateway::apidef::DefRequest twin;
  // The caller's own organisation is set, so the refusal can only come from the record's type, not
  // from ownership.
  twin.OrgId = org_;
  EXPECT_EQ(CallWith(client_, "GetClientIdP", reflect::Ptr<decltype(twin)>::Make(twin)).error,
            kInputInterfaceNotSupported);
}

TEST_F(DefinitionsTest, PoliciesAndIdentityProvidersOfTheOwnOrganisation) {
  Answer policies = Call(client_, "GetPolicies", reflect::Dynamic::Of(org_));
  EXPECT_EQ(policies.error, "");
  EXPECT_NE(policies.Get<std::string>().find("gold"), std::string::npos)
      << policies.Get<std::string>();
  // SetUp stores no identity providers: the listing and the lookup of an unknown identifier must
  // both succeed without an error.
  Answer idps = Call(client_, "GetClientIdPs", Def(org_));
  EXPECT_EQ(idps.error, "");
  models::IdPRequest idp;
  idp.OrgId = org_;
  idp.ClientIdPID = "absent";
  Answer one = CallWith(client_, "GetClientIdP", reflect::Ptr<models::IdPRequest>::Make(idp));
  EXPECT_EQ(one.error, "");
}

}  // namespace
}  // namespace norq::dispatcher
