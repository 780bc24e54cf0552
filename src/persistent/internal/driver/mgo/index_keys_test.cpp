/*
 * Pins the key text rules in both directions, including the lossy results that callers depend on.
 * The expected values are literal texts and entries, so a change to the grammar shows up here
 * before it reaches stored indexes.
 */
#include "persistent/internal/driver/mgo/index_keys.h"

#include <gtest/gtest.h>

namespace norq::persistent::internal::driver::mgo {
namespace {

using model::Any;
using model::DBM;

TEST(KeyTexts, DirectionsAndKinds) {
  // An Any(-1) and an explicit int64_t -1 must both come out as descending, whatever integer type
  // carries them.
  reflect::Slice<DBM> keys{DBM{{"timestamp", Any(-1)}}, DBM{{"orgid", Any(1)}},
                           DBM{{"n", reflect::Dynamic::Of(int64_t(-1))}},
                           DBM{{"loc", Any("2dsphere")}}};
  EXPECT_EQ(KeyTexts(keys),
            (std::vector<std::string>{"-timestamp", "orgid", "-n", "loc_2dsphere"}));
}

TEST(KeyDocumentEntry, LegacyKeyGrammar) {
  struct Case {
    const char* text;
    const char* field;
  };
  const Case cases[] = {{"-timestamp", "timestamp"},
                        {"orgid", "orgid"},
                        {"$2dsphere:loc", "loc"},
                        {"loc_2dsphere", "loc_2dsphere"}};
  for (const Case& c : cases) {
    std::string field;
    DBM entry = KeyDocumentEntry(c.text, &field);
    // The out parameter and the key in the document must agree, because CreateIndex looks the
    // entry up by that field.
    EXPECT_EQ(field, c.field) << c.text;
    EXPECT_TRUE(entry.contains(c.field)) << c.text;
  }
  std::string field;
  EXPECT_EQ(*KeyDocumentEntry("-t", &field).Get("t")->As<int32_t>(), -1);
  EXPECT_EQ(*KeyDocumentEntry("$2dsphere:loc", &field).Get("loc")->As<std::string>(), "2dsphere");
}

TEST(ParseKeyText, StoredTexts) {
  EXPECT_EQ(*ParseKeyText("-timestamp").Get("timestamp")->As<int32_t>(), -1);
  EXPECT_EQ(*ParseKeyText("api_id").Get("api")->As<std::string>(), "id");
  // Only the piece between the first two underscores becomes the value.
  EXPECT_EQ(*ParseKeyText("a_b_c").Get("a")->As<std::string>(), "b");
  EXPECT_EQ(*ParseKeyText("_id").Get("_id")->As<int32_t>(), 1);
  EXPECT_EQ(*ParseKeyText("orgid").Get("orgid")->As<int32_t>(), 1);
  EXPECT_EQ(StoredKeyText("loc", Any("2dsphere")), "$2dsphere:loc");
  EXPECT_EQ(StoredKeyText("t", reflect::Dynamic::Of(int32_t(-1))), "-t");
  // A double takes its own branch in StoredKeyText, where a positive value means ascending.
  EXPECT_EQ(StoredKeyText("t", Any(1.0)), "t");
}

}  // namespace
}  // namespace norq::persistent::internal::driver::mgo
