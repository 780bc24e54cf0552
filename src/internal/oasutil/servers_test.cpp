/*
 * Checks ParseServerUrl on accepted and rejected URLs. Accepted ones are compared by normalized
 * text and variables, rejected ones by error identity and by exact message, since a wrapped error
 * has a text of its own.
 */
#include "internal/oasutil/servers.h"

#include <gtest/gtest.h>

#include "encoding/json/encode.h"

namespace norq::internal::oasutil {
namespace {

TEST(ParseServerUrl, PatternsReducedToNamesWithNumberedDefaults) {
  ServerUrl u;
  ASSERT_FALSE(ParseServerUrl("/api/{id:[0-9]+}/{name}", &u));
  EXPECT_EQ(u.Url, "/api/{id:[0-9]+}/{name}");
  EXPECT_EQ(u.UrlNormalized, "/api/{id}/{name}");
  std::string vars;
  // The JSON form shows names and defaults in one comparison; the numbers follow the order of the
  // variables in the URL.
  ASSERT_FALSE(encoding::json::Marshal(u.Variables, &vars));
  EXPECT_EQ(vars, R"({"id":{"default":"pathParam1"},"name":{"default":"pathParam2"}})");

  ServerUrl plain;
  ASSERT_FALSE(ParseServerUrl("https://h/a", &plain));
  EXPECT_EQ(plain.UrlNormalized, "https://h/a");
  EXPECT_TRUE(plain.Variables.IsNil());

  // The second "{" belongs to the pattern, so the single "}" is enough to close the segment.
  ServerUrl nested;
  ASSERT_FALSE(ParseServerUrl("/{id:a{2}", &nested));
  EXPECT_EQ(nested.UrlNormalized, "/{id}");
}

TEST(ParseServerUrl, Errors) {
  struct Case {
    const char* url;
    const base::Error* is;
    const char* text;
  };
  // For "/a/{id" the reported position 6 is the length of the URL, where the missing brace was
  // expected, not the index 3 of the opening one.
  const Case cases[] = {
      {"/a/{id}/{id}", &ErrVariableCollision, "variable collision"},
      {"/a/{}", &ErrEmptyVariableName, "empty variable name"},
      {"/a/{:x}", &ErrEmptyVariableName, "empty variable name"},
      {"/a/{1x}", &ErrInvalidVariableName, "invalid variable name"},
      {"/a/}", &ErrUnexpectedCurlyBrace, "unexpected closing curly brace"},
      {"/a/{id", &ErrParse, "failed to parse: expected closing curly brace at position 6"},
      {"/a/{id:(x)}", &ErrNoCaptureGroup, "using capture group is not allowed in server patterns"},
      {"/a/{id:[}", &ErrInvalidPattern, "failed to compile pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ServerUrl u;
    base::Error err = ParseServerUrl(c.url, &u);
    EXPECT_TRUE(base::Is(err, *c.is));
    EXPECT_EQ(err.Message(), c.text);
  }
}

}  // namespace
}  // namespace norq::internal::oasutil
