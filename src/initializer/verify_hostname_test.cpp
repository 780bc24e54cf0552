/*
 * Checks VerifyHostname on hand-built HostNames values, so no certificate is needed. One table
 * pairs a single DNS pattern with a host, the other runs several spellings of addresses against a
 * fixed list of names.
 */
#include "initializer/verify_hostname.h"

#include <gtest/gtest.h>

namespace norq::initializer {
namespace {

TEST(VerifyHostnameTest, DNSNames) {
  // Go's own table for its host-name matching, plus case and "_" handling.
  struct Case {
    std::string pattern, host;
    bool ok;
  };
  const Case cases[] = {
      {"a.b.c", "a.b.c", true},
      {"a.b.c", "b.b.c", false},
      {"", "b.b.c", false},
      {"a.b.c", "", false},
      {"example.com", "www.example.com", false},
      {"*.example.com", "example.com", false},
      {"*.example.com", "www.example.com", true},
      {"*.example.com", "www.example.com.", true},
      {"*.example.com", "xyz.www.example.com", false},
      {"*.example.com", "https://www.example.com", false},
      {"*.example..com", "www.example..com", false},
      {"www.example..com", "www.example..com", true},
      {"*.*.example.com", "xyz.www.example.com", false},
      {"*.www.*.com", "xyz.www.example.com", false},
      {"*bar.example.com", "foobar.example.com", false},
      {"f*.example.com", "foobar.example.com", false},
      {"www.example.com", "*.example.com", false},
      {"", ".", false},
      {".", "", false},
      {".", ".", false},
      {"example.com", "example.com.", true},
      {"example.com.", "example.com", false},
      {"example.com.", "example.com.", true},
      {"*.com.", "example.com.", false},
      {"*.com.", "example.com", false},
      {"*.com", "example.com", true},
      {"*.com", "example.com.", true},
      {"foo:bar", "foo:bar", true},
      {"*.foo:bar", "xxx.foo:bar", false},
      {"*.2.3.4", "1.2.3.4", false},
      {"*.2.3.4", "[1.2.3.4]", false},
      {"*:4860:4860::8888", "2001:4860:4860::8888", false},
      {"2001:4860:4860::8888", "2001:4860:4860::8888", false},
      {"[2001:4860:4860::8888]", "[2001:4860:4860::8888]", false},
      {"*.Example.COM", "WWW.example.com", true},
      {"Foo:Bar", "foo:BAR", true},
      {"*.my_corp.internal", "api.my_corp.internal", true},
      {"*.example.com", "-bad.example.com", false},
      {"-bad.example.com", "-BAD.example.com", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pattern \"" + c.pattern + "\", host \"" + c.host + "\"");
    EXPECT_EQ(VerifyHostname(HostNames{{c.pattern}, {}}, c.host), c.ok);
  }
}

TEST(VerifyHostnameTest, IPAddressesMatchOnlyIPNames) {
  // The length 4 is given because the literal contains NULs; without it the string would end after
  // the first byte.
  const std::string v4(std::string(10, '\0') + "\xff\xff" + std::string("\x7f\0\0\x01", 4));
  const std::string v6(std::string(15, '\0') + "\x01");
  const HostNames names{{"127.0.0.1", "*.0.0.1"}, {v4, v6}};
  struct Case {
    std::string host;
    bool ok;
  };
  const Case cases[] = {
      {"127.0.0.1", true},  {"[127.0.0.1]", true}, {"::ffff:127.0.0.1", true},
      {"::1", true},        {"[::1]", true},       {"0:0:0:0:0:0:0:1", true},
      {"127.0.0.2", false}, {"::2", false},        {"127.000.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(VerifyHostname(names, c.host), c.ok);
  }
  // The address is listed only as a DNS name, and the list of IP names that decides is empty.
  EXPECT_FALSE(VerifyHostname(HostNames{{"127.0.0.1"}, {}}, "127.0.0.1"));
}

}  // namespace
}  // namespace norq::initializer
