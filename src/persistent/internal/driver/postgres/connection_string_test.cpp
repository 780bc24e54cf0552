/*
 * Checks findDBName against a table of strings and withTLSSettings against complete expected
 * strings, so the order of the added parameters is fixed here as well.
 */
#include "persistent/internal/driver/postgres/connection_string.h"

#include <gtest/gtest.h>

namespace norq::persistent::internal::driver::postgres {
namespace {

TEST(FindDBName, KeywordsAndURLs) {
  struct Case {
    const char* conn;
    const char* want;
  };
  // "dbname=first dbname=second" shows that the first setting wins. A URL without a path and one
  // with a malformed escape both give the empty string, not an error.
  const Case cases[] = {
      {"host=h port=5432 dbname=shop user=u", "shop"},
      {"dbname=first dbname=second", "first"},
      {"postgresql://h:5432/shop?sslmode=disable", "shop"},
      {"postgres://u:p@h/my%20db", "my db"},
      {"postgres://h:5432", ""},
      {"postgres://h/bad%zz", ""},
      {"host=h user=u", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(findDBName(c.conn), c.want) << c.conn;
}

TEST(WithTLSSettings, TLSIsNeverLeftToTheServer) {
  types::ClientOpts plain;
  EXPECT_EQ(withTLSSettings("host=h sslmode=disable", plain), "host=h sslmode=disable");

  types::ClientOpts tls;
  tls.UseSSL = true;
  // The quote in the path makes the expected string show the keyword form's escaping.
  tls.SSLCAFile = "/etc/ca's.pem";
  tls.SSLPEMKeyfile = "/etc/client.pem";
  // Later keywords win in libpq, so a weaker sslmode in the string loses.
  EXPECT_EQ(withTLSSettings("host=h sslmode=disable", tls),
            "host=h sslmode=disable sslmode='verify-full' sslrootcert='/etc/ca\\'s.pem' "
            "sslcert='/etc/client.pem' sslkey='/etc/client.pem'");

  types::ClientOpts lax;
  lax.UseSSL = true;
  lax.SSLAllowInvalidHostnames = true;
  EXPECT_EQ(withTLSSettings("postgres://h/db?x=1#f", lax),
            "postgres://h/db?x=1&sslmode=verify-ca#f");
  // SSLAllowInvalidHostnames is still set from above, so this also shows that require takes
  // precedence over verify-ca. The space in the CA path becomes "%20" while its slash stays.
  lax.SSLInsecureSkipVerify = true;
  lax.SSLCAFile = "/a b";
  EXPECT_EQ(withTLSSettings("postgres://h/db", lax),
            "postgres://h/db?sslmode=require&sslrootcert=/a%20b");
}

}  // namespace
}  // namespace norq::persistent::internal::driver::postgres
