/*
 * Checks ParseDSN on accepted strings, field by field, and on refused ones, by the exact error
 * text.
 */
#include "sql/mysql/dsn.h"

#include <gtest/gtest.h>

namespace norq::sql::mysql {
namespace {

TEST(ParseDSNTest, GoForms) {
  Config c;
  // The password keeps its @ and colon because the split is at the last @ and then at the first
  // colon.
  ASSERT_FALSE(
      ParseDSN("norq:p@ss:w@rd@tcp(db.local:3307)/my%2Fdb?parseTime=true&loc=UTC&timeout=5s", &c));
  EXPECT_EQ(c.User, "norq");
  EXPECT_EQ(c.Passwd, "p@ss:w@rd");
  EXPECT_EQ(c.Net, "tcp");
  EXPECT_EQ(c.Addr, "db.local:3307");
  EXPECT_EQ(c.DBName, "my/db");
  EXPECT_TRUE(c.ParseTime);
  EXPECT_EQ(c.Timeout, base::Duration(std::chrono::seconds(5)));

  // c still holds the first result here, so the default address and empty user also show that a
  // parse replaces the whole Config.
  ASSERT_FALSE(ParseDSN("/db", &c));
  EXPECT_EQ(c.Addr, "127.0.0.1:3306");
  EXPECT_EQ(c.User, "");
  ASSERT_FALSE(ParseDSN("u@tcp(h)/db", &c));
  EXPECT_EQ(c.Addr, "h:3306");
  ASSERT_FALSE(ParseDSN("u@unix(/run/mysqld.sock)/db", &c));
  EXPECT_EQ(c.Net, "unix");
  EXPECT_EQ(c.Addr, "/run/mysqld.sock");
}

TEST(ParseDSNTest, Refusals) {
  Config c;
  // The second string does have a slash, so it gets as far as the address, whose last character is
  // 1 and not a closing parenthesis.
  const std::pair<std::string, std::string> cases[] = {
      {"u@tcp(h:1)", "invalid DSN: missing the slash separating the database name"},
      {"u@tcp(h:1/db", "invalid DSN: network address not terminated (missing closing brace)"},
      {"u@udp(h:1)/db", "unknown network udp"},
      {"u@tcp(h:1)/db?parseTime=yes", "invalid bool value: yes"},
      {"u@tcp(h:1)/db?loc=Local", "mysql: only loc=UTC is supported"},
      {"u@tcp(h:1)/db?tls=skip-verify", "mysql: unsupported DSN parameter tls"},
  };
  for (const auto& [dsn, want] : cases) {
    base::Error err = ParseDSN(dsn, &c);
    EXPECT_EQ(err.Message(), want) << dsn;
  }
}

}  // namespace
}  // namespace norq::sql::mysql
