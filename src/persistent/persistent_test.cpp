/*
 * Checks that a driver name that is empty, unknown or in the wrong case gives "invalid driver" and
 * leaves the storage pointer null.
 */
#include "persistent/persistent.h"

#include <gtest/gtest.h>

namespace norq::persistent {
namespace {

TEST(NewPersistentStorage, DriverNamesAreExact) {
  for (const char* type : {"", "MGO", "Mongo-Go", "mongo", "sqlite"}) {
    ClientOpts opts;
    opts.Type = type;
    opts.ConnectionString = "mongodb://127.0.0.1:1/db";
    std::shared_ptr<PersistentStorage> store;
    EXPECT_EQ(NewPersistentStorage(opts, &store).Message(), "invalid driver") << type;
    EXPECT_EQ(store, nullptr);
  }
}

}  // namespace
}  // namespace norq::persistent
