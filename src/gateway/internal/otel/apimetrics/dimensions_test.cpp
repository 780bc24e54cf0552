/*
 * Compares the extracted texts of a nearly empty request with those of a filled one, then checks
 * key shortening, the name sets and the status class pattern. Dim finds the extractor by name, so
 * each row of the case table exercises the lookup as well as the reading.
 */
#include "gateway/internal/otel/apimetrics/dimensions.h"

#include <gtest/gtest.h>

#include <memory>

namespace norq::gateway::internal::otel::apimetrics {
namespace {

// Tries the metadata table first, then the session table. An unknown name records a failure and
// yields "?" instead of dereferencing the end iterator, so the remaining rows still run.
std::string Dim(const std::string& name, const RequestContext& rc) {
  auto it = metadataExtractors.find(name);
  if (it != metadataExtractors.end()) return it->second(rc);
  auto s = sessionExtractors.find(name);
  EXPECT_NE(s, sessionExtractors.end()) << name;
  return s == sessionExtractors.end() ? "?" : s->second(rc);
}

// The state is filled through a mutable pointer and handed out as pointer to const, the form in
// which RequestContext holds it.
std::shared_ptr<const user::SessionState> SessionWithTags(reflect::Slice<std::string> tags) {
  auto s = std::make_shared<user::SessionState>();
  s->Tags = std::move(tags);
  s->OauthClientID = "client";
  s->Alias = "alias";
  return s;
}

TEST(DimensionsTest, ReadsTheirValues) {
  RequestContext bare;
  bare.StatusCode = 404;
  // The copy keeps status 404, so the "URT" row for response_flag shows the classification winning
  // over a status that is also set.
  RequestContext full = bare;
  auto req = std::make_shared<Request>();
  req->Method = "POST";
  req->Host = "api.example:8080";
  req->TLS = true;
  full.Request = req;
  full.ErrorClassification = "URT";
  full.MCPErrorCode = -32601;
  full.Token = "abcdefgh";
  full.Session = SessionWithTags({"x", "portal-app-", "portal-app-7", "portal-org-acme"});

  struct Case {
    const char* dim;
    const RequestContext* rc;
    const char* want;
  } cases[] = {
      {"method", &bare, ""},
      {"method", &full, "POST"},
      {"host", &bare, ""},
      {"host", &full, "api.example:8080"},
      {"scheme", &bare, "http"},
      {"scheme", &full, "https"},
      {"response_code", &bare, "404"},
      {"response_flag", &bare, "404"},
      {"response_flag", &full, "URT"},
      {"mcp_error_code", &bare, ""},
      {"mcp_error_code", &full, "-32601"},
      {"api_key", &bare, ""},
      {"api_key", &full, "cdefgh"},
      {"oauth_id", &bare, ""},
      {"oauth_id", &full, "client"},
      {"alias", &full, "alias"},
      {"portal_app", &bare, ""},
      {"portal_app", &full, ""},  // "portal-app-" is the first tag with the prefix
      {"portal_org", &full, "acme"},
  };
  for (const Case& c : cases) EXPECT_EQ(Dim(c.dim, *c.rc), c.want) << c.dim;
}

TEST(DimensionsTest, TruncateKeyKeepsTheLastSixBytes) {
  EXPECT_EQ(truncateKey("abcdefgh"), "cdefgh");
  EXPECT_EQ(truncateKey("abcdef"), "abcdef");
  EXPECT_EQ(truncateKey("abc"), "abc");
  EXPECT_EQ(truncateKey(""), "");
}

TEST(DimensionsTest, TablesAndPattern) {
  EXPECT_EQ(validMetadataKeys.count("mcp_primitive_name"), 1u);
  EXPECT_EQ(validSessionKeys.count("portal_org"), 1u);
  // A session dimension must not turn up among the metadata names.
  EXPECT_EQ(validMetadataKeys.count("api_key"), 0u);
  EXPECT_EQ(validDimensionSources.count("response_header"), 1u);
  EXPECT_TRUE(statusCodeClassPattern().MatchString("2xx"));
  // The class digit ends at 5, and the closing anchor turns away the extra x of "2xxx".
  EXPECT_FALSE(statusCodeClassPattern().MatchString("6xx"));
  EXPECT_FALSE(statusCodeClassPattern().MatchString("2xxx"));
}

}  // namespace
}  // namespace norq::gateway::internal::otel::apimetrics
