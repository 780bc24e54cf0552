/*
 * Runs ParseURL over a table of accepted and refused texts and compares the parts or the exact
 * error. It covers a bare host read as a path, "localhost:4566" read as the scheme "localhost"
 * with an opaque path, and brackets stripped only by Hostname.
 */
#include "neturl/url.h"

#include <gtest/gtest.h>

namespace norq::neturl {
namespace {

TEST(ParseURL, FollowsGosRules) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* hostname;
    const char* path;
    const char* error;  // "" none
  } cases[] = {
      {"https://h.example:8443/p?q=1", "https", "h.example:8443", "h.example", "/p", ""},
      {"HTTP://H/", "http", "H", "H", "/", ""},
      {"http://[fd00:ec2::254]:80/x", "http", "[fd00:ec2::254]:80", "fd00:ec2::254", "/x", ""},
      {"localhost:4566", "localhost", "", "", "4566", ""},
      {"host.only", "", "", "", "host.only", ""},
      {"https://", "https", "", "", "", ""},
      {"://h", "", "", "", "", R"(parse "://h": missing protocol scheme)"},
      {"1http://h", "", "", "", "",
       R"(parse "1http://h": first path segment in URL cannot contain colon)"},
      {"http://h:x/", "", "", "", "", R"(parse "http://h:x/": invalid port ":x" after host)"},
      {"http://[::1/", "", "", "", "", R"(parse "http://[::1/": missing ']' in host)"},
      {"http://h/\n", "", "", "", "",
       "parse \"http://h/\\n\": net/url: invalid control character in URL"},
  };
  for (const Case& c : cases) {
    URL u;
    base::Error err = ParseURL(c.text, &u);
    // A success counts as "", so an unexpected error and a missing one both fail here.
    EXPECT_EQ(err ? err.Message() : "", c.error) << c.text;
    // The parts are not compared after an error: ParseURL may already have filled some, such as
    // Scheme before a bad port.
    if (err) continue;
    EXPECT_EQ(u.Scheme, c.scheme) << c.text;
    EXPECT_EQ(u.Host, c.host) << c.text;
    EXPECT_EQ(u.Hostname(), c.hostname) << c.text;
    EXPECT_EQ(u.Path, c.path) << c.text;
  }
}

}  // namespace
}  // namespace norq::neturl
