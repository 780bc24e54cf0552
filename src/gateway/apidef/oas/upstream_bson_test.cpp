/*
 * Pins the stored BSON form of default-constructed records. storedForm marshals a value and
 * renders the bytes as JSON text, which is compared literally, spaces included.
 */
#include <gtest/gtest.h>

#include <string>

#include "encoding/bson/marshal.h"
#include "gateway/apidef/oas/middleware_traffic_logs.h"
#include "gateway/apidef/oas/upstream.h"
#include "gateway/apidef/testing_bson_doc.h"

namespace norq::gateway::apidef::oas {
namespace {

// Uses EXPECT because ASSERT cannot return from a function with a result; a failed Marshal is
// reported and the text comparison still runs.
template <class T>
std::string storedForm(const T& v) {
  std::string bytes;
  EXPECT_FALSE(encoding::bson::Marshal(v, &bytes));
  return apidef::testing::BSONToJSON(bytes);
}

// The document store keeps a few fields that the JSON form leaves out when
// empty, and nests the client credentials' own fields.
TEST(StoredForm, FieldsWrittenEvenWhenEmpty) {
  // Durations are stored as plain numbers here, while the JSON form writes text such as "5s".
  EXPECT_EQ(storedForm(UptimeTests()),
            R"({ "enabled" : false, "hostDownRetestPeriod" : 0, "logRetentionPeriod" : 0 })");
  EXPECT_EQ(storedForm(UptimeTest()),
            R"({ "url" : "", "timeout" : 0, "method" : "", "headers" : {  }, "body" : "", )"
            R"("commands" : [  ], "enableProxyProtocol" : false })");
  EXPECT_EQ(storedForm(TrafficLogs()), R"({ "enabled" : false, "tagHeaders" : [  ] })");
  EXPECT_EQ(storedForm(PasswordAuthentication()),
            R"({ "clientauthdata" : { "clientId" : "" }, "header" : null, "username" : "", )"
            R"("password" : "", "tokenUrl" : "", "scopes" : [  ], "extraMetadata" : [  ] })");
  // No "scopes" key, unlike the password grant above: its bson tag has omitempty.
  EXPECT_EQ(storedForm(ClientCredentials()),
            R"({ "clientauthdata" : { "clientId" : "" }, "header" : null, "tokenUrl" : "", )"
            R"("extraMetadata" : [  ] })");
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
