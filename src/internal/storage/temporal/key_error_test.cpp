/*
 * Runs IsKeyNotFoundError over a table of errors, and checks KeyError's exact text.
 */
#include "internal/storage/temporal/key_error.h"

#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "redis/errors.h"
#include "temporal/temperr/errors.h"

namespace norq::internal::storage::temporal {
namespace {

TEST(IsKeyNotFoundError, Table) {
  // The two wrapped rows differ on purpose: a wrapped KeyError is still found by its type, while a
  // wrapped driver error can match by text alone, which the "get: " in front spoils.
  const struct {
    const char* name;
    base::Error err;
    bool want;
  } cases[] = {
      {"nil", base::Error(), false},
      {"KeyError", NewKeyError(), true},
      {"wrapped KeyError", base::Errorf("reading session: %w", NewKeyError()), true},
      {"driver KeyNotFound", norq::temporal::temperr::KeyNotFound, true},
      {"client nil reply", redis::ErrNil, true},
      {"redis: nil in mixed case", base::New("ReDiS: NiL"), true},
      {"KEY NOT FOUND", base::New("KEY NOT FOUND"), true},
      {"text only contains it", base::New("key not found in cache"), false},
      {"wrapped driver text is not the whole text",
       base::Errorf("get: %w", norq::temporal::temperr::KeyNotFound), false},
      {"other error", base::New("connection refused"), false},
      {"empty key", norq::temporal::temperr::KeyEmpty, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsKeyNotFoundError(c.err), c.want) << c.name;
  }
}

// Pins the capital K, which the case-blind comparison in IsKeyNotFoundError would not notice
// changing.
TEST(KeyError, Text) { EXPECT_EQ(NewKeyError().Message(), "Key not found"); }

}  // namespace
}  // namespace norq::internal::storage::temporal
