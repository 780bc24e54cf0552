/*
 * Runs parseURL over tables of connection strings and compares the rebuilt string and database
 * name, or the exact error text. QueryEscape and QueryUnescape are exercised only through it.
 */
#include "persistent/internal/driver/mongo/url.h"

#include <gtest/gtest.h>

namespace norq::persistent::internal::driver::mongo {
namespace {

TEST(ParseURL, Normalises) {
  struct Case {
    const char* in;
    const char* want;
    const char* db;
  };
  // The rows cover escapes that survive the round trip, ";" turned into "&", a space and a "+"
  // that both come out as "+", a dropped empty password, a skipped empty option and an empty host
  // that is kept.
  const Case cases[] = {
      {"mongodb://us%40er:p%40ss@h1:27017,h2/db?a=1;b=2",
       "mongodb://us%40er:p%40ss@h1:27017,h2/db?a=1&b=2", "db"},
      {"mongodb://h1", "mongodb://h1/", ""},
      {"mongodb://a b:pw@h1/db", "mongodb://a+b:pw@h1/db", "db"},
      {"mongodb://a+b@h1/db", "mongodb://a+b@h1/db", "db"},
      {"mongodb://us%3Aer:p%2Fss@h1/db", "mongodb://us%3Aer:p%2Fss@h1/db", "db"},
      {"mongodb+srv://u:@cluster.example/x?retryWrites=true&&w=1",
       "mongodb+srv://u@cluster.example/x?retryWrites=true&w=1", "x"},
      {"mongodb://h1,,h2/db", "mongodb://h1,,h2/db", "db"},
  };
  for (const Case& c : cases) {
    std::string out;
    urlInfo info;
    base::Error err = parseURL(c.in, &out, &info);
    ASSERT_FALSE(err) << c.in << ": " << err.Message();
    EXPECT_EQ(out, c.want) << c.in;
    EXPECT_EQ(info.db, c.db) << c.in;
  }
}

TEST(ParseURL, Errors) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Each row breaks one rule, so the text shows which check stopped the parse. "us%zz" fails on
  // its digits, "p%4" because the string ends inside the escape.
  const Case cases[] = {
      {"postgres://h1/db", "invalid connection string, no prefix found"},
      {"mongodb://h1/db?bad", "connection option must be key=value: bad"},
      {"mongodb://h1/db?a=", "connection option must be key=value: a="},
      {"mongodb://h1/db?=1", "connection option must be key=value: =1"},
      {"mongodb://:pw@h1/db", "credentials must be provided as user:pass@host"},
      {"mongodb://us%zz:pw@h1/db", R"(cannot unescape username in URL: "us%zz")"},
      {"mongodb://user:p%4@h1/db", "cannot unescape password in URL"},
  };
  for (const Case& c : cases) {
    std::string out;
    urlInfo info;
    EXPECT_EQ(parseURL(c.in, &out, &info).Message(), c.want) << c.in;
  }
}

}  // namespace
}  // namespace norq::persistent::internal::driver::mongo
