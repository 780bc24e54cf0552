/*
 * Checks decoding through one long target, then a path alone, then targets that must be refused.
 */
#include "adminhttp/request_target.h"

#include <gtest/gtest.h>

namespace norq::adminhttp {
namespace {

TEST(ParseTarget, DecodesPathAndQuery) {
  std::string path;
  std::map<std::string, std::string> query;
  // "%zz" drops only its own pair, and "e" without "=" gets an empty value.
  ASSERT_TRUE(
      ParseTarget("/config?field=storage.password&field=x&a+b=c%2Bd&bad=%zz&e", &path, &query));
  EXPECT_EQ(path, "/config");
  EXPECT_EQ(query.at("field"), "storage.password");
  EXPECT_EQ(query.at("a b"), "c+d");
  EXPECT_EQ(query.count("bad"), 0u);
  EXPECT_EQ(query.at("e"), "");
  // Reuses the filled map, so an empty result shows that ParseTarget clears it.
  ASSERT_TRUE(ParseTarget("/a%20b+c", &path, &query));
  EXPECT_EQ(path, "/a b+c");
  EXPECT_TRUE(query.empty());
  for (const char* bad : {"/x%", "/x%4", "/x%g0", "*", "http://host/"})
    EXPECT_FALSE(ParseTarget(bad, &path, &query)) << bad;
}

}  // namespace
}  // namespace norq::adminhttp
