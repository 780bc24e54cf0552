// Stored OpenAPI definitions whose references chain or nest thousands deep,
// loaded on a request task of the real vorl-norq: "GetApiDefinitions"
// answers the Go gateway stand-in an error for each organisation that
// stores one, the process stays up, and another organisation's
// definitions are still answered. The definitions are stored in MongoDB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_master_store_seed.h"
#include "testing_served_control_plane.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

constexpr int kDepth = 3000;

enum class Shape {
  kChain,   // S<i> is a reference to S<i+1>
  kNested,  // S<i> has a property whose schema is a reference to S<i+1>
};

// An OpenAPI document whose component schemas S0 .. S<kDepth> lead from
// each to the next.
std::string DeepDocument(Shape shape) {
  std::string doc = R"({"openapi":"3.0.3","info":{"title":"deep","version":"1"},"paths":{},)"
                    R"("components":{"schemas":{)";
  for (int i = 0; i < kDepth; ++i) {
    const std::string next = R"({"$ref":"#/components/schemas/S)" + std::to_string(i + 1) + "\"}";
    doc += "\"S" + std::to_string(i) + "\":";
    doc +=
        shape == Shape::kChain ? next : R"({"type":"object","properties":{"next":)" + next + "}}";
    doc += ",";
  }
  return doc + "\"S" + std::to_string(kDepth) + R"(":{"type":"string"}}}})";
}

struct Org {
  std::string id, api, document;
};

class DeepOASDefinitionsTest : public ServedControlPlaneTest<DeepOASDefinitionsTest> {
 public:
  static constexpr bool kOnPostgres = false;

 protected:
  static void SetUpTestSuite() {
    const std::string redis = Env("NORQ_TEST_REDIS_ADDR");
    std::string missing;
    if (redis.empty() || !MasterStoreAvailable(false, &missing) || !HaveGateway()) return;
    id_ = std::to_string(::getpid());
    seed_ = new ControlPlaneSeed(Env("NORQ_TEST_MONGO_URL"), redis, "norq_e2e_deep_oas_" + id_);
    master_ = NewMongoSeed(seed_).release();
    bool ok = true;
    for (int n = 0; n < kOrgs && ok; ++n) {
      const Org& org = Orgs()[n];
      SeededAPI api;
      api.api_id = api.name = org.api;
      api.org = org.id;
      api.oas_doc = org.document;
      ok = master_->Organisation(org.id, true) && master_->API(api);
      seed_->Redis({"SET", SessionKey(n),
                    R"({"UserData":{"org_id":")" + org.id + R"(","id":"u1"}})", "EX", "600"});
    }
    if (!ok) {
      seed_failed_ = true;
      return;
    }
    Serve("", Env("NORQ_E2E_LOGLEVEL"));
  }
  static void TearDownTestSuite() {
    EndServing({SessionKey(kChainOrg), SessionKey(kNestedOrg), SessionKey(kPlainOrg)});
  }

  static constexpr int kChainOrg = 0, kNestedOrg = 1, kPlainOrg = 2, kOrgs = 3;

  static const std::vector<Org>& Orgs() {
    static const std::vector<Org> orgs = {
        {ProcessObjectID("5f7d", 1), "api-deep-chain", DeepDocument(Shape::kChain)},
        {ProcessObjectID("5f7d", 2), "api-deep-nested", DeepDocument(Shape::kNested)},
        {ProcessObjectID("5f7d", 3), "api-plain",
         R"({"openapi":"3.0.3","info":{"title":"plain","version":"1"},"paths":{},)"
         R"("components":{"schemas":{"A":{"$ref":"#/components/schemas/B"},)"
         R"("B":{"type":"string"}}}})"},
    };
    return orgs;
  }
  // The key an organisation's gateways log in with, and its session.
  static std::string Key(int org) { return "e2e-deep-oas-" + id_ + "-" + std::to_string(org); }
  static std::string SessionKey(int org) { return "vorl-admin-api-" + Key(org); }

  // Logs in with the organisation's key, then asks on another connection
  // for its definitions; the answer line without its request number.
  std::string Definitions(int org) {
    const std::string client = "deep-oas-" + id_ + "-" + std::to_string(org);
    auto call = [&](const std::string& c) {
      GatewayRun run = RunGateway({"-addr", LoopbackAddr(port_), "-preamble", "-id", client,
                                   "-dial-wait", "60s", "-timeout", "20s", c});
      EXPECT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.back());
      for (const std::string& line : run.lines) {
        if (line.rfind("1|", 0) == 0) return line.substr(2);
      }
      return std::string();
    };
    EXPECT_EQ(call("1:.Login:str=" + Key(org)), "bool:true||");
    return call(std::string("1:.GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"") +
                Orgs()[org].id + "\",\"LoadOAS\":true}");
  }
};

TEST_F(DeepOASDefinitionsTest, DeepDefinitionsAreAnsweredWithAnErrorAndTheProcessServesOn) {
  for (int org : {kChainOrg, kNestedOrg}) {
    const std::string answer = Definitions(org);
    // No value, the load's error, no further fields.
    constexpr std::string_view kPrefix =
        "<nil>|error populating OAS error resolving reference \"#/components/schemas/S";
    EXPECT_EQ(answer.rfind(kPrefix, 0), 0u) << answer;
    constexpr std::string_view kSuffix = "\": references nested too deeply to resolve|";
    EXPECT_TRUE(answer.size() > kSuffix.size() &&
                answer.compare(answer.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
        << answer;
    ASSERT_TRUE(process_->Running()) << process_->Log();
  }

  const std::string plain = Definitions(kPlainOrg);
  EXPECT_EQ(plain.rfind("string:[{", 0), 0u) << plain;
  EXPECT_NE(plain.find(R"("api_id":"api-plain")"), std::string::npos) << plain;
  EXPECT_NE(plain.find(R"("A":{"$ref":"#/components/schemas/B"})"), std::string::npos) << plain;
  EXPECT_TRUE(process_->Running()) << process_->Log();
}

}  // namespace
}  // namespace norq::e2e
