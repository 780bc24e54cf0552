/*
 * Checks how schema errors turn into text, take on a path and match one another. Records are built
 * by hand, marked with keys or indexes as a validation would do on its way outward, and then read
 * back through their message or JSONPointer. The texts depend on the global
 * SchemaErrorDetailsDisabled, so a test that reads record texts sets it first and puts it back to
 * false at its end.
 */
#include "openapi3/schema_error.h"

#include <gtest/gtest.h>

#include "base/gofmt.h"

namespace norq::openapi3 {
namespace {

// Schema and Value stay unset, which is why the detailed texts below print null for both.
base::Error Record(std::string field, std::string reason) {
  auto e = std::make_shared<SchemaError>();
  e->SchemaField = std::move(field);
  e->Reason = std::move(reason);
  return base::Error(e);
}

TEST(SchemaErrorTest, Texts) {
  SchemaErrorDetailsDisabled = false;
  EXPECT_EQ(Record("not", "").Message(),
            "Doesn't match schema \"not\"\nSchema:\n  null\n\nValue:\n  null\n");
  base::Error missing = markSchemaErrorKey(
      markSchemaErrorKey(Record("required", "property \"name\" is missing"), "name"), "pet");
  EXPECT_EQ(missing.Message(),
            "Error at \"/pet/name\": property \"name\" is missing\nSchema:\n  null\n\nValue:\n  "
            "null\n");
  SchemaErrorDetailsDisabled = true;
  // The key goes into the text as it is: neither "/" nor "~" is escaped.
  EXPECT_EQ(markSchemaErrorKey(Record("type", "r"), "a/~b").Message(), "Error at \"/a/~b\": r");

  auto origin = std::make_shared<SchemaError>();
  origin->Reason = "hidden";
  origin->Origin = base::New("from origin");
  // An Origin takes the place of the Reason in the text.
  EXPECT_EQ(base::Error(origin).Message(), "from origin");

  auto custom = std::make_shared<SchemaError>();
  custom->Reason = "r";
  custom->customizeMessageError = [](const SchemaError& e) { return "custom " + e.Reason; };
  EXPECT_EQ(base::Error(custom).Message(), "custom r");
  // A customizer that returns an empty string falls back to the usual text, here the Reason.
  custom->customizeMessageError = [](const SchemaError&) { return std::string(); };
  EXPECT_EQ(base::Error(custom).Message(), "r");
  SchemaErrorDetailsDisabled = false;
}

TEST(SchemaErrorTest, PathsReachTheBranchFailures) {
  SchemaErrorDetailsDisabled = true;
  base::Error a = Record("type", "value must be a string");
  base::Error b = Record("type", "value must be a boolean");
  auto one = std::make_shared<SchemaError>();
  one->SchemaField = "oneOf";
  one->Origin = base::Errorf("doesn't match schema due to: %w", NewMultiErrorForOneOf({a, b}));
  base::Error err = markSchemaErrorKey(base::Error(one), "a");
  EXPECT_EQ(err.Message(),
            "Error at \"/a\": doesn't match schema due to: value must be a string Or value must be "
            "a boolean");
  // The mark was put on the outer error, yet a shows it, because the oneOf error holds the same
  // record and not a copy.
  EXPECT_EQ(AsSchemaError(a)->JSONPointer(), std::vector<std::string>{"a"});

  // Marks are added innermost first, "2" and then "list"; JSONPointer gives them back root first.
  base::Error listed = markSchemaErrorKey(markSchemaErrorIndex(Record("x", "r"), 2), "list");
  EXPECT_EQ(AsSchemaError(listed)->JSONPointer(), (std::vector<std::string>{"list", "2"}));

  // The shared fail-fast error never carries a path.
  EXPECT_EQ(markSchemaErrorKey(errSchema, "k"), errSchema);
  EXPECT_EQ(errSchema.Message(), "input does not match the schema");
  SchemaErrorDetailsDisabled = false;
}

TEST(SchemaErrorTest, MultiErrorMatching) {
  base::Error multi = NewMultiError({Record("a", "x"), errSchema});
  EXPECT_TRUE(base::Is(multi, errSchema));
  EXPECT_TRUE(base::Is(multi, NewMultiError({})));
  EXPECT_FALSE(base::Is(multi, ErrOneOfConflict));
  // The search goes into the members and finds the SchemaError among them.
  EXPECT_EQ(base::As<SchemaError>(multi)->SchemaField, "a");
  EXPECT_EQ(NewMultiError({base::New("a"), base::New("b")}).Message(), "a | b");
  EXPECT_EQ(NewMultiErrorForAllOf({base::New("a"), base::New("b")}).Message(), "a And b");
  base::Error all = NewMultiErrorForAllOf({errSchema});
  EXPECT_NE(dynamic_cast<const MultiError*>(base::Unwrap(all).Impl()), nullptr);
  EXPECT_TRUE(base::Is(all, errSchema));
}

}  // namespace
}  // namespace norq::openapi3
