/*
 * Checks key rewriting on a small nested tree whose string value equals its key, so that a value
 * changed by mistake would show.
 */
#include "jsonutil/transform_field_names.h"

#include <gtest/gtest.h>

namespace norq::jsonutil {
namespace {

using reflect::Dynamic;

TEST(TransformFieldNamesTest, KeysChangeValuesDoNot) {
  Dynamic::Object inner;
  inner["k"] = Dynamic::Of(std::string("k"));
  Dynamic::Object root;
  root["a"] = Dynamic::Of(Dynamic::List{Dynamic::Of(inner), Dynamic::Of(1.0)});
  root["b"] = Dynamic::Of(inner);
  Dynamic in = Dynamic::Of(root);

  // Doubling must turn "k" into "kk" even in the object inside the list, while the string value
  // "k" stays single.
  Dynamic out = TransformFieldNames(in, [](const std::string& k) { return k + k; });
  const auto* obj = out.As<Dynamic::Object>();
  ASSERT_NE(obj, nullptr);
  ASSERT_EQ(obj->size(), 2u);
  const auto* list = obj->find("aa")->second.As<Dynamic::List>();
  ASSERT_NE(list, nullptr);
  const auto* first = (*list)[0].As<Dynamic::Object>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first->find("kk")->second.As<std::string>(), "k");
  EXPECT_EQ(*(*list)[1].As<double>(), 1.0);
  // The input is left as it was.
  EXPECT_TRUE(in.As<Dynamic::Object>()->contains("a"));
  // A default Dynamic is neither object nor list, so it comes back nil.
  EXPECT_TRUE(TransformFieldNames(Dynamic(), [](const std::string& k) { return k; }).IsNil());
}

}  // namespace
}  // namespace norq::jsonutil
