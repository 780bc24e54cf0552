/*
 * Checks that the pattern finds the zone in both key=value and URL connection strings, and matches
 * nothing when the zone parameter is absent.
 */
#include "analytics/ulvos/sqldb/sql_conf.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace norq::analytics::ulvos::sqldb {
namespace {

TEST(SQLConfTest, TimeZoneMatcherTakesTheSecondGroup) {
  struct Case {
    const char* dsn;
    const char* want;  // null: no match
  } cases[] = {
      {"host=h TimeZone=Europe/Berlin user=u", "Europe/Berlin"},
      {"postgres://h/db?time_zone=UTC&sslmode=disable", "UTC"},
      {"host=h TimeZone=Asia/Tokyo", "Asia/Tokyo"},
      {"host=h user=u", nullptr},
  };
  for (const auto& c : cases) {
    std::string zone;
    // The nullptr discards the first group, the parameter's name, so zone receives the second.
    bool matched = re2::RE2::PartialMatch(c.dsn, timeZoneMatcher(), nullptr, &zone);
    EXPECT_EQ(matched, c.want != nullptr) << c.dsn;
    if (c.want != nullptr) {
      EXPECT_EQ(zone, c.want) << c.dsn;
    }
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos::sqldb
