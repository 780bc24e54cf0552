/*
 * Checks that LegacyError swaps the message of a network error for a short fixed text, leaves
 * other messages alone, and keeps the original error reachable through base::Is.
 */
#include "persistent/internal/driver/mgo/mgo_driver.h"

#include <gtest/gtest.h>

#include "persistent/internal/helper/mongo_error.h"

namespace norq::persistent::internal::driver::mgo {
namespace {

// The "NetworkError" label sets these cases apart from the base::New one, which carries no label
// and must keep its text.
base::Error Network(const char* text) {
  return base::Error::From<helper::MongoError>(text, false, std::vector<int32_t>{},
                                               std::vector<std::string>{"NetworkError"});
}

TEST(LegacyError, ConnectionFailuresInTheLegacyClientsWords) {
  struct Case {
    base::Error in;
    const char* want;
  };
  const Case cases[] = {
      {Network("No suitable servers found (`serverSelectionTryOnce` set)"), "no reachable servers"},
      {Network("Failed to read 4 bytes: socket error or timeout"), "i/o timeout"},
      {Network("Failed to send \"find\" command with database \"db\""), "EOF"},
      {base::New("E11000 duplicate key error"), "E11000 duplicate key error"},
  };
  for (const Case& c : cases) {
    base::Error got = LegacyError(c.in);
    EXPECT_EQ(got.Message(), c.want);
    EXPECT_TRUE(base::Is(got, c.in));
  }
  // No error in must give no error out.
  EXPECT_FALSE(LegacyError(base::Error()));
}

}  // namespace
}  // namespace norq::persistent::internal::driver::mgo
