/*
 * Checks that registration binds the wire names to the pointer types, and that the conversion
 * functions accept a record or its twin and refuse other values.
 */
#include "models/rpc_requests.h"

#include <gtest/gtest.h>

#include "encoding/gob/registry.h"
#include "gateway/apidef/rpc_requests.h"
#include "models/keys_values_pair.h"

namespace norq::models {
namespace {

using reflect::Dynamic;
using reflect::Ptr;
using reflect::TypeOf;
namespace gob = encoding::gob;

TEST(RPCPayloadTypes, RegisteredUnderModelsNames) {
  ASSERT_FALSE(RegisterRPCPayloadTypes());
  ASSERT_FALSE(RegisterRPCPayloadTypes());  // again: harmless
  // Addresses are compared, so the name must lead to the very type object that TypeOf returns, not
  // to an equal description.
  EXPECT_EQ(gob::TypeNamed("*models.KeysValuesPair"), &TypeOf<Ptr<KeysValuesPair>>());
  EXPECT_EQ(gob::TypeNamed("*models.InboundData"), &TypeOf<Ptr<InboundData>>());
  EXPECT_EQ(gob::TypeNamed("*models.DefRequest"), &TypeOf<Ptr<DefRequest>>());
  EXPECT_EQ(gob::TypeNamed("*models.GroupLoginRequest"), &TypeOf<Ptr<GroupLoginRequest>>());
  EXPECT_EQ(gob::TypeNamed("*models.GroupKeySpaceRequest"), &TypeOf<Ptr<GroupKeySpaceRequest>>());
  EXPECT_EQ(gob::TypeNamed("*models.IdPRequest"), &TypeOf<Ptr<IdPRequest>>());
  // The lookup by the plain record type also gives the name with the star, although only the
  // pointer type was registered.
  EXPECT_EQ(gob::NameOf(TypeOf<DefRequest>()), "*models.DefRequest");
}

TEST(RPCPayloadTypes, EitherPackageAcceptedNothingElse) {
  const DefRequest want{"org", {"t"}, true};
  // The same contents in four forms: each package's record, by pointer and by value.
  const Dynamic accepted[] = {
      Dynamic::Of(Ptr<DefRequest>::Make(want)),
      Dynamic::Of(want),
      Dynamic::Of(Ptr<gateway::apidef::DefRequest>::Make({"org", {"t"}, true})),
      Dynamic::Of(gateway::apidef::DefRequest{"org", {"t"}, true}),
  };
  for (const Dynamic& d : accepted) {
    std::optional<DefRequest> got = DefRequestOf(d);
    ASSERT_TRUE(got) << d.Type()->String();
    EXPECT_EQ(got->OrgId, "org");
    EXPECT_EQ(got->Tags, want.Tags);
    EXPECT_TRUE(got->LoadOAS);
  }
  // In order: an empty value, a nil pointer of the right type, an unrelated type, and a different
  // payload record that shares the OrgId and Tags fields.
  const Dynamic refused[] = {
      Dynamic(),
      Dynamic::Of(Ptr<DefRequest>()),
      Dynamic::Of(std::string("org")),
      Dynamic::Of(Ptr<IdPRequest>::Make({"org", {}, "idp"})),
  };
  for (const Dynamic& d : refused) EXPECT_FALSE(DefRequestOf(d));
  // IdPRequest has no twin.
  EXPECT_FALSE(IdPRequestOf(Dynamic::Of(Ptr<gateway::apidef::DefRequest>::Make())));
  // A pointer to a default record is accepted: what counts is that the pointer is not nil, not
  // that the fields are filled.
  EXPECT_TRUE(IdPRequestOf(Dynamic::Of(Ptr<IdPRequest>::Make())));
}

}  // namespace
}  // namespace norq::models
