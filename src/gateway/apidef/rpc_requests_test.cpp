/*
 * Checks that registration can be repeated and that lookup works in both directions, from name to
 * type and from type to name.
 */
#include "gateway/apidef/rpc_requests.h"

#include <gtest/gtest.h>

#include "encoding/gob/registry.h"

namespace norq::gateway::apidef {
namespace {

TEST(RPCRequestTypesTest, RegisteredUnderGatewayNames) {
  ASSERT_FALSE(RegisterRPCRequestTypes());
  ASSERT_FALSE(RegisterRPCRequestTypes());  // again: harmless
  using reflect::Ptr;
  using reflect::TypeOf;
  namespace gob = encoding::gob;
  // Compares addresses, so the registry must return the very TypeInfo object that TypeOf yields.
  EXPECT_EQ(gob::TypeNamed("*apidef.InboundData"), &TypeOf<Ptr<InboundData>>());
  EXPECT_EQ(gob::TypeNamed("*apidef.DefRequest"), &TypeOf<Ptr<DefRequest>>());
  EXPECT_EQ(gob::TypeNamed("*apidef.GroupLoginRequest"), &TypeOf<Ptr<GroupLoginRequest>>());
  EXPECT_EQ(gob::TypeNamed("*apidef.GroupKeySpaceRequest"), &TypeOf<Ptr<GroupKeySpaceRequest>>());
  // Asking with the plain record type still finds the name registered for its pointer.
  EXPECT_EQ(gob::NameOf(TypeOf<DefRequest>()), "*apidef.DefRequest");
}

}  // namespace
}  // namespace norq::gateway::apidef
