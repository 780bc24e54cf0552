/*
 * Checks reference resolution and percent-decoding by comparing results with fixed tables and
 * literals.
 */
#include "openapi3/jsonschema/uri.h"

#include <gtest/gtest.h>

namespace norq::openapi3::jsonschema {
namespace {

TEST(URITest, ResolveReference) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  };
  // The examples of RFC 3986 section 5.4, and the bases schemas use.
  const char* b = "http://a/b/c/d;p?q";
  const Case cases[] = {
      {b, "g:h", "g:h"},
      {b, "g", "http://a/b/c/g"},
      {b, "./g", "http://a/b/c/g"},
      {b, "g/", "http://a/b/c/g/"},
      {b, "/g", "http://a/g"},
      {b, "//g", "http://g"},
      {b, "?y", "http://a/b/c/d;p?y"},
      {b, "g?y", "http://a/b/c/g?y"},
      {b, "#s", "http://a/b/c/d;p?q#s"},
      {b, "", "http://a/b/c/d;p?q"},
      {b, ".", "http://a/b/c/"},
      {b, "..", "http://a/b/"},
      {b, "../g", "http://a/b/g"},
      {b, "../../g", "http://a/g"},
      {b, "../../../g", "http://a/g"},
      {b, "/./g", "http://a/g"},
      {b, "g/../h", "http://a/b/c/h"},
      {"http://a", "b.json", "http://a/b.json"},
      {"urn:uuid:deadbeef-1234-ffff-ffff-4321feebdaed", "#/$defs/x",
       "urn:uuid:deadbeef-1234-ffff-ffff-4321feebdaed#/$defs/x"},
      {"http://localhost:1234/draft2020-12/tree", "node",
       "http://localhost:1234/draft2020-12/node"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveURI(c.base, c.ref), c.want) << c.base << " + " << c.ref;
  }
}

// "%25" becomes '%' and is not decoded again. An escape cut short ("%2") or with non-hex digits
// ("%zz") must fail.
TEST(URITest, PercentDecode) {
  std::string out;
  EXPECT_TRUE(PercentDecode("/a%25b%22c", &out));
  EXPECT_EQ(out, "/a%b\"c");
  EXPECT_FALSE(PercentDecode("%2", &out));
  EXPECT_FALSE(PercentDecode("%zz", &out));
}

}  // namespace
}  // namespace norq::openapi3::jsonschema
