/*
 * Checks the joined name, the length cap, and that long names stay distinct and repeatable.
 */
#include "persistent/internal/driver/postgres/index_name.h"

#include <gtest/gtest.h>

#include <string>

namespace norq::persistent::internal::driver::postgres {
namespace {

TEST(PhysicalIndexName, PerTableAndWithinTheLimit) {
  EXPECT_EQ(physicalIndexName("t_org1", "org_id_asc"), "t_org1_org_id_asc");
  EXPECT_EQ(physicalIndexName("t_org1", "t_org1_by_time"), "t_org1_by_time");

  // Each name is 40 + 1 + 34 = 75 bytes, so it takes the hash path; the 54 bytes kept end inside
  // the run of x, which leaves only the hash to differ.
  const std::string table(40, 'a');
  const std::string a = physicalIndexName(table, std::string(30, 'x') + "_one");
  const std::string b = physicalIndexName(table, std::string(30, 'x') + "_two");
  EXPECT_EQ(a.size(), kMaxIdentifierBytes);
  EXPECT_EQ(b.size(), kMaxIdentifierBytes);
  // Names that share the kept prefix still differ.
  EXPECT_NE(a, b);
  EXPECT_EQ(a, physicalIndexName(table, std::string(30, 'x') + "_one"));
}

}  // namespace
}  // namespace norq::persistent::internal::driver::postgres
