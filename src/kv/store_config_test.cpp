/*
 * Decodes literal JSON into one reused store map, so the blank input has to come first, while the
 * map is still nil, and then checks the decoded fields and the exact error texts for two inputs of
 * the wrong shape.
 */
#include "kv/store_config.h"

#include <gtest/gtest.h>

namespace norq::kv {
namespace {

TEST(Stores, Decode) {
  Stores stores;
  EXPECT_FALSE(stores.Decode("  \n"));
  EXPECT_TRUE(stores.IsNil());
  ASSERT_FALSE(stores.Decode(
      R"({"vault":{"Type":"hashicorp_vault","required":true,"config":{"token":"t", "b": [1]}},
          "env":{"type":"env","config":null}})"));
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores["vault"].Type, "hashicorp_vault");  // keys match ignoring case
  EXPECT_TRUE(stores["vault"].Required);
  // The settings are kept as written, for the provider's own decoding.
  EXPECT_EQ(stores["vault"].Config.str(), R"({"token":"t", "b": [1]})");
  // The JSON of this store has no such member, so the field keeps its default.
  EXPECT_FALSE(stores["env"].Required);
  // An explicit null is kept as its four characters, unlike an absent member, which leaves the
  // settings nil.
  EXPECT_EQ(stores["env"].Config.str(), "null");

  EXPECT_EQ(stores.Decode("[1]").Message(),
            "json: cannot unmarshal array into Go value of type kv.Stores");
  EXPECT_EQ(stores.Decode(R"({"x":{"required":"no"}})").Message(),
            "json: cannot unmarshal string into Go struct field StoreConfig.required of type bool");
}

}  // namespace
}  // namespace norq::kv
