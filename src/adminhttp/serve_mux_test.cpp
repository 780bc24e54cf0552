/*
 * Checks the choice of route through Serve and Inline. Each handler answers with its own name, so
 * the body of a response shows which pattern won, and the tables list one path per row.
 */
#include "adminhttp/serve_mux.h"

#include <gtest/gtest.h>

#include "adminhttp/testing_handler_test.h"

namespace norq::adminhttp {
namespace {

using testing::Named;

// "/debug/pprof/profile/x" goes to the index: the profile pattern has no final slash and so names
// one path only, while the subtree pattern still fits. "/health/" is a 404 because redirects only
// ever add a slash.
TEST(ServeMux, MatchesAsGoDoes) {
  ServeMux mux;
  mux.Handle("/health", Named("health"));
  mux.Handle("/debug/pprof/", Named("index"));
  mux.Handle("/debug/pprof/profile", Named("profile"));
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"/health", 200, "health"},
      {"/health/", 404, "404 page not found\n"},
      {"/healthz", 404, "404 page not found\n"},
      {"/HEALTH", 404, "404 page not found\n"},
      {"/debug/pprof/", 200, "index"},
      {"/debug/pprof/heap", 200, "index"},
      {"/debug/pprof/profile", 200, "profile"},
      {"/debug/pprof/profile/x", 200, "index"},
      {"/debug/pprof", 301, "<a href=\"/debug/pprof/\">Moved Permanently</a>.\n\n"},
      {"/", 404, "404 page not found\n"},
  };
  for (const Case& c : cases) {
    httphandler::Request req;
    req.path = c.path;
    httphandler::Response r = mux.Serve(req);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    if (c.status == 404) {
      EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
    }
  }
}

// A plain route inside an inline subtree keeps its own flag: "/debug/slow" fits both patterns, and
// the longer one decides. A path without a route is not inline.
TEST(ServeMux, InlineRoutesAreKnownByPath) {
  ServeMux mux;
  mux.HandleInline("/health", Named("health"));
  mux.Handle("/readiness", Named("readiness"));
  mux.HandleInline("/debug/", Named("debug"));
  mux.Handle("/debug/slow", Named("slow"));
  struct Case {
    std::string path;
    bool inline_;
    std::string body;
  };
  const Case cases[] = {
      {"/health", true, "health"},
      {"/readiness", false, "readiness"},
      {"/debug/x", true, "debug"},
      {"/debug/slow", false, "slow"},
      {"/nothing", false, "404 page not found\n"},
  };
  for (const Case& c : cases) {
    httphandler::Request req;
    req.path = c.path;
    EXPECT_EQ(mux.Inline(req), c.inline_) << c.path;
    EXPECT_EQ(mux.Serve(req).body, c.body) << c.path;
  }
}

}  // namespace
}  // namespace norq::adminhttp
