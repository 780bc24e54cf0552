/*
 * Sends one request per table row through the middleware wrapped around a stub handler and checks
 * which side answered. A row passes only if the status matches and the body is the stub's own text
 * on 200 or the JSON error on 401.
 */
#include "adminhttp/auth_admin.h"

#include <gtest/gtest.h>

#include "adminhttp/testing_handler_test.h"

namespace norq::adminhttp {
namespace {

using testing::Named;

TEST(SecretCheck, PassesOnlyTheExactSecret) {
  const httphandler::Handler h = authAdminMiddleware("Secret-1", Named("protected"));
  struct Case {
    const char* header_name;
    const char* value;  // nullptr: no header
    int status;
  };
  // Header names match in either case, values only exactly: "Secret-" is one character short and
  // "Secret-1 " one too long, so a prefix comparison would fail here.
  const Case cases[] = {
      {"X-Vorl-Authorization", "Secret-1", 200},  {"x-vorl-authorization", "Secret-1", 200},
      {"X-VORL-AUTHORIZATION", "Secret-1", 200},  {"X-Vorl-Authorization", "secret-1", 401},
      {"X-Vorl-Authorization", "Secret-1 ", 401}, {"X-Vorl-Authorization", "Secret-", 401},
      {"X-Vorl-Authorization", "", 401},          {"Authorization", "Secret-1", 401},
      {"X-Vorl-Authorization", nullptr, 401},
  };
  for (const Case& c : cases) {
    httphandler::Request req;
    if (c.value) req.headers.emplace_back(c.header_name, c.value);
    httphandler::Response r = h(req);
    EXPECT_EQ(r.status, c.status) << c.header_name << ": " << (c.value ? c.value : "(none)");
    if (c.status == 401) {
      EXPECT_EQ(r.content_type, "application/json");
      EXPECT_EQ(r.body,
                "{\"error\":\"Attempted administrative access with invalid or missing key!\"}\n");
    } else {
      EXPECT_EQ(r.body, "protected");
    }
  }
}

}  // namespace
}  // namespace norq::adminhttp
