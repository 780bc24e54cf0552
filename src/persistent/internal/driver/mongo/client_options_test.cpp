/*
 * Exercises mongoOptsBuilder and buildOpt without a server, by reading back the URI and the BSON
 * document they produce. The cases cover defaults, values given in the options, the precedence of
 * the connection string, and the dropping of creation options with the wrong type.
 */
#include "persistent/internal/driver/mongo/client_options.h"

#include <gtest/gtest.h>

#include "persistent/internal/driver/mongo/bson_doc.h"

namespace norq::persistent::internal::driver::mongo {
namespace {

using model::Any;
using model::DBM;

TEST(MongoOptsBuilder, TimeoutsReadPreferenceAndDirectConnection) {
  struct Case {
    const char* url;
    reflect::GoInt timeout;
    const char* consistency;
    bool direct;
    int32_t want_socket_ms;
    mongoc_read_mode_t want_mode;
    bool want_retry;
  };
  // In the last row the string's 5 ms beats the option's 30 s and its secondary mode beats
  // "eventual", yet directConnection=true loses to the option's false.
  const Case cases[] = {
      {"mongodb://h1/db", 0, "", false, 10000, MONGOC_READ_PRIMARY, false},
      {"mongodb://h1/db", 30, "strong", true, 30000, MONGOC_READ_PRIMARY, false},
      {"mongodb://h1/db", 0, "eventual", false, 10000, MONGOC_READ_NEAREST, false},
      {"mongodb://h1/db", 0, "monotonic", false, 10000, MONGOC_READ_PRIMARY_PREFERRED, false},
      // What the string says wins, but for directConnection.
      {"mongodb://h1/db?socketTimeoutMS=5&readPreference=secondary&directConnection=true"
       "&retryReads=true&retryWrites=true",
       30, "eventual", false, 5, MONGOC_READ_SECONDARY, true},
  };
  for (const Case& c : cases) {
    types::ClientOpts o;
    o.ConnectionString = c.url;
    o.ConnectionTimeout = c.timeout;
    o.SessionConsistency = c.consistency;
    o.DirectConnection = c.direct;
    ClientSettings s;
    // An error converts to true, so false here means success.
    ASSERT_FALSE(mongoOptsBuilder(o, &s)) << c.url;
    EXPECT_EQ(mongoc_uri_get_option_as_int32(s.uri.get(), MONGOC_URI_SOCKETTIMEOUTMS, 0),
              c.want_socket_ms)
        << c.url;
    EXPECT_EQ(mongoc_read_prefs_get_mode(mongoc_uri_get_read_prefs_t(s.uri.get())), c.want_mode)
        << c.url;
    // The fallback is the opposite of the expected value, so an option that was never written
    // fails the test instead of passing by default.
    EXPECT_EQ(mongoc_uri_get_option_as_bool(s.uri.get(), MONGOC_URI_DIRECTCONNECTION, !c.direct),
              c.direct)
        << c.url;
    for (const char* key : {MONGOC_URI_RETRYREADS, MONGOC_URI_RETRYWRITES}) {
      EXPECT_EQ(mongoc_uri_get_option_as_bool(s.uri.get(), key, !c.want_retry), c.want_retry)
          << c.url << " " << key;
    }
  }
}

TEST(MongoOptsBuilder, TLSSettings) {
  types::ClientOpts o;
  o.ConnectionString = "mongodb://h1/db";
  o.UseSSL = true;
  // Gives up the host name check only; the certificate chain must still be verified, hence the
  // false weak_cert_validation below.
  o.SSLAllowInvalidHostnames = true;
  ClientSettings s;
  ASSERT_FALSE(mongoOptsBuilder(o, &s));
  EXPECT_TRUE(s.tls);
  EXPECT_FALSE(s.weak_cert_validation);
  EXPECT_TRUE(s.allow_invalid_hostname);

  o.SSLAllowInvalidHostnames = false;
  // Unlike the setting above, this gives up the chain check as well. The same ClientSettings is
  // reused, so the flag must be written anew by the second call.
  o.SSLInsecureSkipVerify = true;
  ASSERT_FALSE(mongoOptsBuilder(o, &s));
  EXPECT_TRUE(s.weak_cert_validation);

  // The CA file cannot be read, so building the TLS configuration fails.
  o.SSLCAFile = "/nonexistent";
  EXPECT_TRUE(mongoOptsBuilder(o, &s));
}

TEST(BuildOpt, TypedKeysOnly) {
  Bson out;
  // Three of the five keys survive: maxDocs is a double and validationLevel is not a string, so
  // both are dropped. The maxBytes value does not fit in 32 bits, which shows that it is not
  // narrowed on the way.
  buildOpt(DBM{{"capped", Any(true)},
               {"maxBytes", Any(reflect::GoInt(5368709120))},
               {"maxDocs", Any(10.0)},
               {"validationLevel", Any(1)},
               {"collation", Any(DBM{{"locale", Any("fr")}, {"strength", Any(int64_t(2))}})}},
           out.get());
  DBM got;
  ASSERT_FALSE(DecodeDBM(out.get(), &got));
  EXPECT_EQ(got.size(), 3u);
  EXPECT_TRUE(*got.Get("capped")->As<bool>());
  EXPECT_EQ(*got.Get("size")->As<int64_t>(), 5368709120);
  const auto* collation = got.Get("collation")->As<reflect::Dynamic::Object>();
  ASSERT_NE(collation, nullptr);
  EXPECT_EQ(collation->size(), 1u);  // a sized strength is ignored
}

}  // namespace
}  // namespace norq::persistent::internal::driver::mongo
