#include "persistent/utils/no_rows.h"

#include <gtest/gtest.h>

namespace norq::persistent::utils {
namespace {

TEST(IsErrNoRows, KnowsEveryDriversForm) {
  EXPECT_FALSE(IsErrNoRows(base::Error()));
  EXPECT_FALSE(IsErrNoRows(base::New("mongo: no documents in result")));
  for (const base::Error& e : {ErrNoDocuments, ErrNotFound, ErrNoRows}) {
    EXPECT_TRUE(IsErrNoRows(e)) << e.Message();
    EXPECT_TRUE(IsErrNoRows(base::Wrap("load: " + e.Message(), {e}))) << e.Message();
  }
}

}  // namespace
}  // namespace norq::persistent::utils
