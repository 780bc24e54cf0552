/*
 * Checks how untyped settings values land in a described record: which numbers convert, where the
 * fraction goes, and which values are refused. One record covers narrow, unsigned, floating-point,
 * list, map and nested fields, so the same rules are seen at every depth.
 */
#include "analytics/ulvos/ulvo_conf.h"

#include <gtest/gtest.h>

#include <string>

#include "reflect/map.h"
#include "reflect/slice.h"

namespace norq::analytics::ulvos {
namespace {

using reflect::Dynamic;

struct Limits {
  reflect::GoInt Burst = 0;
};
NORQ_RECORD(Limits, "ulvos_test", (Burst, R"(json:"burst")"));

struct NumberSettings {
  reflect::GoInt Count = 0;
  int8_t Small = 0;
  uint32_t Size = 0;
  double Ratio = 0;
  reflect::Slice<reflect::GoInt> Steps;
  reflect::Map<std::string, reflect::GoInt> PerKey;
  Limits Nested;
};
NORQ_RECORD(NumberSettings, "ulvos_test", (Count, R"(json:"count")"), (Small, R"(json:"small")"),
            (Size, R"(json:"size")"), (Ratio, R"(json:"ratio")"), (Steps, R"(json:"steps")"),
            (PerKey, R"(json:"per_key")"), (Nested, R"(json:"nested")"));

Dynamic Settings(const std::string& key, Dynamic value) {
  return Dynamic::Of(Dynamic::Object{{key, std::move(value)}});
}

// Numbers read from JSON are floating-point: an integer field takes the
// integer part, an integer fills a floating-point field, and a value the
// field cannot hold, or text, is still refused.
TEST(DecodeUlvoConf, NumbersConvertBetweenIntegerAndFloatingPointFields) {
  // Fractions are cut towards zero, so -7.9 gives -7 and not -8. The key "Small" differs in case
  // from the JSON name "small" and still finds its field.
  NumberSettings s;
  ASSERT_FALSE(
      decodeUlvoConf(Dynamic::Of(Dynamic::Object{
                         {"count", Dynamic::Of(2.5)},
                         {"Small", Dynamic::Of(-7.9)},
                         {"size", Dynamic::Of(4096.99)},
                         {"ratio", Dynamic::Of(reflect::GoInt(3))},
                         {"steps", Dynamic::Of(Dynamic::List{Dynamic::Of(1.5), Dynamic::Of(2.0)})},
                         {"per_key", Dynamic::Of(Dynamic::Object{{"a", Dynamic::Of(9.75)}})},
                         {"nested", Dynamic::Of(Dynamic::Object{{"burst", Dynamic::Of(1e3)}})}}),
                     &s));
  EXPECT_EQ(s.Count, 2);
  EXPECT_EQ(s.Small, -7);
  EXPECT_EQ(s.Size, 4096u);
  EXPECT_EQ(s.Ratio, 3.0);
  ASSERT_EQ(s.Steps.size(), 2u);
  EXPECT_EQ(s.Steps[0], 1);
  EXPECT_EQ(s.Steps[1], 2);
  EXPECT_EQ(s.PerKey["a"], 9);
  EXPECT_EQ(s.Nested.Burst, 1000);

  struct Refused {
    const char* key;
    Dynamic value;
  };
  // Dropping the fraction does not rescue these: 128.5 leaves 128, above the int8_t limit of 127;
  // -0.5 is refused for an unsigned field although its integer part is 0; 1e19 exceeds the signed
  // 64-bit maximum of about 9.22e18; and "2" is text.
  const Refused refused[] = {
      {"small", Dynamic::Of(128.5)},
      {"size", Dynamic::Of(-0.5)},
      {"count", Dynamic::Of(1e19)},
      {"count", Dynamic::Of(std::string("2"))},
  };
  for (const Refused& r : refused) {
    NumberSettings out;
    const base::Error err = decodeUlvoConf(Settings(r.key, r.value), &out);
    ASSERT_TRUE(err) << r.key;
    // The message has to name the offending key, so that a user can find the bad setting.
    EXPECT_NE(err.Message().find(r.key), std::string::npos) << err.Message();
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos
