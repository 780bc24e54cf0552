/*
 * Checks that FormatCheckers is the validator's own table, by address, and that its entries accept
 * and reject sample texts.
 */
#include "gateway/internal/jsonschema/format_checkers.h"

#include <gtest/gtest.h>

namespace norq::gateway::internal::jsonschema {
namespace {

TEST(FormatCheckers, IsTheSchemaValidatorsOwnRegistry) {
  EXPECT_EQ(&FormatCheckers, &openapi3::SchemaStringFormats());
  struct Case {
    const char* format;
    const char* value;
    bool valid;
  } cases[] = {
      {"date", "2024-02-29", true},
      {"date", "2024-13-01", false},
      {"date-time", "2024-02-29T10:20:30.5+01:00", true},
      {"date-time", "2024-02-29 10:20:30", false},
      {"byte", "aGVsbG8=", true},
      {"byte", "not base64!", false},
  };
  for (const Case& c : cases) {
    auto it = FormatCheckers.find(c.format);
    ASSERT_NE(it, FormatCheckers.end()) << c.format;
    // Validate's result is true on failure, hence the negation: month 13 in "2024-13-01" yields an
    // error, so valid is false.
    EXPECT_EQ(!it->second->Validate(c.value), c.valid) << c.format << " " << c.value;
  }
  // A format without an entry is simply absent from the table.
  EXPECT_EQ(FormatCheckers.count("email"), 0u);
}

}  // namespace
}  // namespace norq::gateway::internal::jsonschema
