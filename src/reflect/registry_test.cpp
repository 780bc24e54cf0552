/*
 * Registers slice and map types and checks lookups in both directions, along with the two kinds of
 * conflict and their exact messages. The table is process-wide, so what is registered here remains
 * for later tests in the same process.
 */
#include "reflect/registry.h"

#include <gtest/gtest.h>

#include "reflect/reflect.h"

namespace norq::reflect {
namespace {

TEST(RegistryTest, NamesMapBothWays) {
  const TypeInfo& a = TypeOf<Slice<int16_t>>();
  const TypeInfo& b = TypeOf<Slice<int8_t>>();
  // An Error that converts to false means success.
  EXPECT_FALSE(RegisterName("reg.A", a));
  EXPECT_FALSE(RegisterName("reg.A", a));  // again: no-op
  EXPECT_EQ(LookupName("reg.A"), &a);
  EXPECT_EQ(RegisteredName(a), "reg.A");
  EXPECT_EQ(LookupName("reg.none"), nullptr);

  base::Error dup_type = RegisterName("reg.A", b);
  ASSERT_TRUE(dup_type);
  EXPECT_EQ(dup_type.Message(),
            "gob: registering duplicate types for \"reg.A\": []int16 != []int8");
  base::Error dup_name = RegisterName("reg.B", a);
  ASSERT_TRUE(dup_name);
  EXPECT_EQ(dup_name.Message(),
            "gob: registering duplicate names for []int16: \"reg.A\" != \"reg.B\"");
  // The refused call must not leave its new name behind.
  EXPECT_EQ(LookupName("reg.B"), nullptr);

  EXPECT_FALSE(Register(TypeOf<Map<std::string, uint32_t>>()));
  EXPECT_EQ(LookupName("map[string]uint32"), (&TypeOf<Map<std::string, uint32_t>>()));
}

}  // namespace
}  // namespace norq::reflect
