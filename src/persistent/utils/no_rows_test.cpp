#include "persistent/utils/no_rows.h"

#include <gtest/gtest.h>

#include "sql/errors.h"

namespace norq::persistent::utils {
namespace {

TEST(IsErrNoRows, KnowsEveryDriversForm) {
  EXPECT_FALSE(IsErrNoRows(base::Error()));
  EXPECT_FALSE(IsErrNoRows(base::New("mongo: no documents in result")));
  EXPECT_FALSE(IsErrNoRows(base::New("sql: no rows in result set")));
  // sql::ErrNoRows is what a query row that found nothing answers.
  for (const base::Error& e : {ErrNoDocuments, ErrNotFound, ErrNoRows, sql::ErrNoRows}) {
    EXPECT_TRUE(IsErrNoRows(e)) << e.Message();
    EXPECT_TRUE(IsErrNoRows(base::Wrap("load: " + e.Message(), {e}))) << e.Message();
  }
}

}  // namespace
}  // namespace norq::persistent::utils
