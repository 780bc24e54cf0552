/*
 * Tests the ownership handler over an in-memory store: what is written when a user registers, and
 * which APIs that user may then see. A test shares a MapStore with a Handler, then either reads
 * the stored text back or seeds it directly under the "vorl-kesp-ownership." prefix plus the
 * client name. The visibility cases do not go through RegisterUser, so they pin the stored JSON
 * form as well as the decision made from it.
 */
#include "ownership/handler.h"

#include <gtest/gtest.h>

#include <map>

#include "encoding/json/decode.h"
#include "persistent/model/object_id.h"

namespace norq::ownership {
namespace {

// The maps are public so that a test can seed a record or look at one without the handler. A
// missing key is an error, not an empty value.
class MapStore : public OwnershipStore {
 public:
  base::Error GetKey(const std::string& key, std::string* value) override {
    auto it = data.find(key);
    if (it == data.end()) return base::New("Key not found");
    *value = it->second;
    return {};
  }
  base::Error SetKey(const std::string& key, const std::string& value, int64_t life) override {
    data[key] = value;
    // The life is only recorded, so entries here do not expire and a test can check what was asked
    // for.
    lives[key] = life;
    return {};
  }
  std::map<std::string, std::string> data;
  std::map<std::string, int64_t> lives;
};

reflect::Dynamic Decode(const std::string& json) {
  reflect::Dynamic v;
  // An ASSERT macro returns without a value and would not compile in a function with a result,
  // hence EXPECT.
  EXPECT_FALSE(encoding::json::Unmarshal(json, &v));
  return v;
}

persistent::model::ObjectID Oid(const std::string& hex) {
  return persistent::model::ObjectIDHex(hex);
}

TEST(RegisterUser, StoresTheUserDataReEncodedWithoutExpiry) {
  auto store = std::make_shared<MapStore>();
  Handler h(store);
  ASSERT_FALSE(h.RegisterUser("10.0.0.1:1", Decode(R"({"org_id":"o1", "id" : "u1","extra":[1]})")));
  // The keys come back sorted, the spaces are gone and the unknown "extra" field survives, so the
  // data is encoded anew without being cut down to UserData's fields.
  EXPECT_EQ(store->data["vorl-kesp-ownership.10.0.0.1:1"],
            R"({"extra":[1],"id":"u1","org_id":"o1"})");
  EXPECT_EQ(store->lives["vorl-kesp-ownership.10.0.0.1:1"], 0);
}

TEST(IsOwnedAPIPtr, AdminsUnownedAPIsAndOwnersSeeTheAPI) {
  const std::string user = "5f0000000000000000000001";
  const std::string group = "5f0000000000000000000002";
  const std::string other = "5f0000000000000000000009";
  const struct {
    const char* name;
    const char* user_data;  // nullptr: nothing registered
    std::vector<std::string> user_owners, group_owners;
    bool want;
  } cases[] = {
      {"nothing registered", nullptr, {}, {}, false},
      {"unreadable record", "[1]", {}, {}, false},
      {"unowned API", R"({"id":"x"})", {}, {}, true},
      {"admin sees another's API",
       R"({"id":"x","user_permissions":{"IsAdmin":"admin"}})",
       {other},
       {},
       true},
      {"admin text must be exact",
       R"({"id":"x","user_permissions":{"IsAdmin":"Admin"}})",
       {other},
       {},
       false},
      {"user owner", R"({"id":"5f0000000000000000000001"})", {other, user}, {}, true},
      {"group owner",
       R"({"id":"x","group_id":"5f0000000000000000000002"})",
       {other},
       {group},
       true},
      {"neither", R"({"id":"x","group_id":"y"})", {user}, {group}, false},
  };
  for (const auto& c : cases) {
    auto store = std::make_shared<MapStore>();
    // With a null user_data the store stays empty and GetKey reports an error, which must read as
    // not owned.
    if (c.user_data) store->data["vorl-kesp-ownership.cid"] = c.user_data;
    Handler h(store);
    models::APIDefinition api;
    for (const auto& o : c.user_owners) api.UserOwners.push_back(Oid(o));
    for (const auto& o : c.group_owners) api.UserGroupOwners.push_back(Oid(o));
    EXPECT_EQ(h.IsOwnedAPIPtr("cid", &api), c.want) << c.name;
  }
  Handler h(std::make_shared<MapStore>());
  EXPECT_FALSE(h.IsOwnedAPIPtr("cid", nullptr));
}

}  // namespace
}  // namespace norq::ownership
