#include "reflect/dynamic.h"

#include <gtest/gtest.h>

namespace norq::reflect {
namespace {

TEST(DynamicTest, CarriesTypeAndValue) {
  Dynamic nil;
  EXPECT_TRUE(nil.IsNil());
  EXPECT_EQ(nil.Type(), nullptr);
  EXPECT_EQ(nil.As<double>(), nullptr);

  Dynamic f = Dynamic::Of<double>(1.5);
  ASSERT_NE(f.As<double>(), nullptr);
  EXPECT_EQ(*f.As<double>(), 1.5);
  EXPECT_EQ(f.As<float>(), nullptr);  // exact type only, as a Go type assertion
  EXPECT_EQ(f.Type()->String(), "float64");

  Dynamic::Object obj;
  obj["k"] = Dynamic::Of(std::string("v"));
  obj["n"] = Dynamic::Of(Number("12.50"));
  Dynamic tree = Dynamic::Of(obj);
  EXPECT_EQ(tree.Type()->String(), "map[string]interface {}");
  const Dynamic::Object* got = tree.As<Dynamic::Object>();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got->find("n")->second.As<Number>(), "12.50");
  EXPECT_EQ(Dynamic::Of(Dynamic::List{}).Type()->String(), "[]interface {}");

  // Copies share the held value, as a Go interface holding a map does.
  Dynamic copy = tree;
  (*copy.MutableAs<Dynamic::Object>())["x"] = Dynamic();
  EXPECT_EQ(tree.As<Dynamic::Object>()->size(), 3u);
}

}  // namespace
}  // namespace norq::reflect
