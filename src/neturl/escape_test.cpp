/*
 * Pins the escaping of names and values, the untouched "~._-", and the slash kept on request.
 */
#include "neturl/escape.h"

#include <gtest/gtest.h>

namespace norq::neturl {
namespace {

TEST(FormEncode, EscapesEverythingButUnreserved) {
  EXPECT_EQ(FormEncode({{"a b", "x/y+z"}, {"k", "~._-"}}), "a%20b=x%2Fy%2Bz&k=~._-");
  EXPECT_EQ(PercentEncode("a/b c", true), "a/b%20c");
}

}  // namespace
}  // namespace norq::neturl
