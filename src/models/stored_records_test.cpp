// The stored records' document forms and record operations.
#include <gtest/gtest.h>

#include "encoding/bson/marshal.h"
#include "encoding/bson/unmarshal.h"
#include "models/client_idp.h"
#include "models/message_adapter.h"
#include "models/old_api_definition.h"
#include "models/org_data.h"
#include "models/policy.h"
#include "models/system_stats.h"
#include "models/testing_values_test.h"
#include "persistent/model/db_object.h"

namespace norq::models {
namespace {

using reflect::Dynamic;

// Encodes the record to BSON and decodes it into a generic map, so that tests see the keys and
// value types actually stored rather than the C++ fields. The checks are EXPECT because ASSERT
// needs a void function; after a failure the map is still returned.
template <class T>
reflect::Map<std::string, Dynamic> Stored(const T& record) {
  std::string doc;
  EXPECT_FALSE(encoding::bson::Marshal(record, &doc));
  reflect::Map<std::string, Dynamic> generic;
  EXPECT_FALSE(encoding::bson::Unmarshal(doc, &generic));
  return generic;
}

// What the persistent layer asks of a stored record.
static_assert(persistent::model::StoredRecord<APIDefinition>);
static_assert(persistent::model::StoredRecord<OldApiDefinition>);
static_assert(persistent::model::StoredRecord<ClientIdP>);
static_assert(persistent::model::StoredRecord<OrgData>);
static_assert(persistent::model::StoredRecord<Policy>);
static_assert(persistent::model::StoredRecord<SystemStats>);

// Sets one identifier through every record's SetObjectID, then reads it back from the getter or
// straight from the field. The field differs by record: Id, MID for Policy, and the Id inside the
// embedded definition for OldApiDefinition.
TEST(StoredRecords, TableNamesAndIdentifiers) {
  const auto id = persistent::model::ObjectIDHex(testing::kOwnerB);
  ClientIdP idp;
  OrgData org;
  Policy pol;
  SystemStats stats;
  OldApiDefinition old;
  idp.SetObjectID(id);
  org.SetObjectID(id);
  pol.SetObjectID(id);
  stats.SetObjectID(id);
  old.SetObjectID(id);
  EXPECT_EQ(idp.TableName(), "vorl_client_idps");
  EXPECT_EQ(org.TableName(), "vorl_organisations");
  EXPECT_EQ(pol.TableName(), "vorl_policies");
  EXPECT_EQ(stats.TableName(), "vorl_system_stats");
  EXPECT_EQ(old.TableName(), "vorl_apis");
  EXPECT_EQ(idp.GetObjectID(), id);
  EXPECT_EQ(org.Id, id);
  EXPECT_EQ(pol.MID, id);
  EXPECT_EQ(stats.Id, id);
  EXPECT_EQ(old.APIDefinition.Id, id);
}

TEST(StoredRecords, DocumentKeys) {
  auto idp = Stored(ClientIdP{});
  EXPECT_FALSE(idp.contains("_id"));  // left out when empty
  EXPECT_FALSE(idp.contains("client_idp_id"));
  EXPECT_TRUE(idp.contains("org_id"));
  // Unlike the two identifiers above, an empty mapping is still written under its key.
  EXPECT_TRUE(idp.contains("api_mappings"));

  auto pol = Stored(testing::FullPolicy());
  EXPECT_TRUE(pol.contains("_id"));
  EXPECT_TRUE(pol.contains("enablehttpsignaturevalidation"));
  EXPECT_TRUE(pol.contains("graphql_access_rights"));
  // The string ID is marked omitempty, so a default policy stores no "id" key at all.
  EXPECT_FALSE(Stored(Policy{}).contains("id"));

  auto stats = Stored(testing::FullSystemStats());
  // EntryMonth is hidden from JSON by its "-" tag, so this document form is where its key can be
  // checked.
  EXPECT_EQ(*stats["entry_month"].As<std::string>(), "2024-05");
  // Entity has its own named string type in the record but comes back from the document as a plain
  // std::string.
  EXPECT_EQ(*stats["entity"].As<std::string>(), "dataplanes.gateways");

  auto org = Stored(testing::FullOrgData());
  EXPECT_TRUE(org.contains("_id"));
  EXPECT_TRUE(*org["hybrid_enabled"].As<bool>());
}

// Writes a record in the current form and reads the same bytes into the older one, which works
// only while both use the same document keys.
TEST(StoredRecords, OlderDefinitionReadsItsDocument) {
  // The classic part kept small: the full fixture holds a uint64 beyond
  // what a document can store.
  APIDefinition current = testing::FullAPIRecord();
  // Only the classic part is reset; the OAS document and the owners from the fixture stay, and
  // they are what the later checks read.
  current.APIDefinition = gateway::apidef::APIDefinition();
  current.APIDefinition.APIID = "api-1";
  current.APIDefinition.IsOAS = true;
  std::string doc;
  auto err = encoding::bson::Marshal(current, &doc);
  ASSERT_FALSE(err) << err.Message();
  OldApiDefinition old;
  ASSERT_FALSE(encoding::bson::Unmarshal(doc, &old));
  EXPECT_EQ(old.APIDefinition.APIID, current.APIDefinition.APIID);
  ASSERT_FALSE(old.OAS.IsNil());
  // The document comes back as the model wrote it: schema bounds are
  // doubles, as Go's float64 holds them, and the extension is there.
  std::string got;
  ASSERT_FALSE(old.OAS->MarshalJSON(&got));
  // The fixture's maximum is 9007199254740993, which is 2^53 + 1 and has no exact double. It
  // rounds to the even neighbour 9007199254740992, so finding that number shows the value passed
  // through a double.
  EXPECT_NE(got.find(R"("maximum":9007199254740992)"), std::string::npos) << got;
  // The fixture spells this 0.50; the trailing zero is lost on the way through a double.
  EXPECT_NE(got.find(R"("multipleOf":0.5,)"), std::string::npos) << got;
  // The search text stops at the opening quote of the dbId value, so it checks the nesting and key
  // order but not the identifier.
  EXPECT_NE(got.find(R"("x-vorl-api-gateway":{"info":{"dbId":")"), std::string::npos) << got;
  EXPECT_EQ(old.UserOwners, current.UserOwners);
}

TEST(MessageAdapter, CarriesOnlyItsPayload) {
  MessageAdapter msg("event-1");
  EXPECT_EQ(msg.Type(), "norqmsg");
  // The channel starts as "x" so that a Channel call which left its output untouched would fail
  // the check below.
  std::string channel = "x", payload;
  EXPECT_FALSE(msg.Channel(&channel));
  EXPECT_EQ(channel, "");
  EXPECT_FALSE(msg.Payload(&payload));
  EXPECT_EQ(payload, "event-1");
}

}  // namespace
}  // namespace norq::models
