// The SQL master store on a control plane's own tables: the tables made by
// hand in the control plane's shape (documents as jsonb, identifiers as
// varchar(24), the classic definition's columns without prefix), the rows
// written through the ORM's column conventions as the control plane writes
// them, and the real vorl-norq asked by the Go gateway stand-in. Every
// answer is compared byte for byte with what Go's encoding/json writes for
// the same records as their rows keep them (tests/e2e/testdata/sql_rows,
// written by tools/sqlrowsgold).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dialect/postgres/dialector.h"
#include "encoding/json/decode.h"
#include "gateway/user/policy.h"
#include "models/api_definition.h"
#include "models/client_idp.h"
#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_postgres_schema.h"
#include "testing_serving_process.h"
#include "velmar/db.h"
#include "velmar/migrator.h"

namespace norq::e2e {
namespace {

// The organisation of the goldens (tools/sqlrowsgold).
constexpr char kOrg[] = "5e5e00000000000000000a01";
constexpr char kOtherOrg[] = "5e5e00000000000000000a02";

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(NORQ_SOURCE_DIR) + "/tests/e2e/testdata/sql_rows/" + name);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

template <class T>
T Decoded(const std::string& golden) {
  T v;
  base::Error err = encoding::json::Unmarshal(Golden(golden), &v);
  EXPECT_FALSE(err) << golden << ": " << err.Message();
  return v;
}

// The control plane's tables before the bridge first starts: "vorl_apis"
// with only some of its columns (the bridge adds the others).
constexpr char kTables[] =
    "CREATE TABLE vorl_organisations (_id varchar(24) PRIMARY KEY, hybrid_enabled boolean);\n"
    "CREATE TABLE vorl_apis (_id varchar(24) PRIMARY KEY, api_id text, org_id text, name text, "
    "active boolean, is_oas boolean, tags jsonb, oas_doc jsonb, user_owners jsonb);\n";

class SQLMasterRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (Env("NORQ_TEST_REDIS_ADDR").empty() || Env("NORQ_TEST_PG_HOST").empty()) {
      if (!Env("NORQ_TEST_REQUIRE_SERVICES").empty()) FAIL() << "test services are not set";
      GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR or NORQ_TEST_PG_HOST is not set";
    }
    if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
    schema_ = std::make_unique<PostgresSchema>("rows");
    ASSERT_TRUE(schema_->Made());
    ASSERT_TRUE(schema_->Run(kTables));
    ASSERT_TRUE(schema_->Run("INSERT INTO vorl_organisations VALUES ('" + std::string(kOrg) +
                             "', true), ('" + kOtherOrg + "', true)"));
    id_ = std::to_string(::getpid());
    redis_ = std::make_unique<ControlPlaneSeed>("", Env("NORQ_TEST_REDIS_ADDR"), "");
    redis_->Redis({"SET", "vorl-admin-api-" + Key(),
                   R"({"UserData":{"org_id":")" + std::string(kOrg) + R"("}})", "EX", "600"});
  }
  void TearDown() override {
    process_.reset();
    if (redis_) {
      redis_->Redis({"DEL", "vorl-admin-api-" + Key(), "vorl-kesp-sessions." + Client()});
    }
  }

  std::string Key() const { return "e2e-rows-" + id_; }
  std::string Client() const { return "rows-" + id_; }

  void Start() {
    process_.reset();
    port_ = FreePort();
    std::string config = ServerConfig(port_);
    config.resize(config.rfind(", \"analytics\""));
    config += R"(, "analytics": {"type": "postgres", "connection_string": ")" +
              schema_->ScopedDSN() + R"("}, "forward_analytics_to_ulvo": true})";
    process_ = std::make_unique<ServingProcess>(config);
    // The master store connects, and migrates, before the RPC endpoint
    // listens.
    ASSERT_TRUE(WaitListening(port_, std::chrono::seconds(60))) << process_->Log();
  }

  // The calls on one connection after a login; answers by call id.
  std::map<int, std::string> Calls(const std::vector<std::string>& calls) {
    std::vector<std::string> args = {"-addr",  LoopbackAddr(port_), "-preamble", "-id",
                                     Client(), "-dial-wait",        "60s",       "-timeout",
                                     "20s"};
    GatewayRun login = RunGateway(
        {"-addr", LoopbackAddr(port_), "-preamble", "-id", Client(), "1:.Login:str=" + Key()});
    EXPECT_EQ(login.lines, std::vector<std::string>{"1|bool:true||"}) << process_->Log();
    for (const std::string& call : calls) {
      size_t colon = call.find(':');
      args.push_back(call.substr(0, colon + 1) + "." + call.substr(colon + 1));
    }
    GatewayRun run = RunGateway(args);
    EXPECT_EQ(run.status, 0);
    std::map<int, std::string> out;
    for (const std::string& line : run.lines) {
      size_t bar = line.find('|');
      if (bar != std::string::npos) out[std::stoi(line.substr(0, bar))] = line.substr(bar + 1);
    }
    return out;
  }

  // Each column of table with its type, as information_schema gives it.
  std::string Columns(const std::string& table) {
    std::string out;
    EXPECT_TRUE(schema_->Run(
        "SELECT column_name || ' ' || data_type || ' ' || "
        "coalesce(character_maximum_length::text, '') FROM "
        "information_schema.columns WHERE table_schema = '" +
            schema_->Name() + "' AND table_name = '" + table + "' ORDER BY column_name",
        &out));
    return out;
  }

  // A handle as the control plane opens it: the JSON-column conventions.
  velmar::DBPtr ControlPlaneHandle() {
    auto config = std::make_shared<velmar::Config>();
    config->AutoEmbedd = true;
    config->UseJSONTags = true;
    velmar::DBPtr db;
    base::Error err = velmar::Open(dialect::postgres::Open(schema_->ScopedDSN()), {config}, &db);
    EXPECT_FALSE(err) << err.Message();
    return db;
  }
  template <class T>
  void Write(velmar::DB& db, const std::string& table, const T& row) {
    base::Error err = db.Table(table)->Create(reflect::Ptr<T>::Make(row))->Error;
    ASSERT_FALSE(err) << table << ": " << err.Message();
  }
  template <class T>
  void CreateTable(velmar::DB& db, const std::string& table) {
    base::Error err =
        db.Session({})->Table(table)->Migrator()->CreateTable({reflect::Dynamic::Of(T())});
    ASSERT_FALSE(err) << table << ": " << err.Message();
  }

  std::unique_ptr<PostgresSchema> schema_;
  std::unique_ptr<ControlPlaneSeed> redis_;
  std::unique_ptr<ServingProcess> process_;
  std::string id_;
  uint16_t port_ = 0;
};

TEST_F(SQLMasterRowsTest, FullRowsAreServedExactlyAndRestartsAddNoColumn) {
  const std::string hand_made = Columns("vorl_apis");
  Start();
  const std::string migrated = Columns("vorl_apis");
  // The hand-made columns keep their types; what the bridge added is the
  // classic definition's and the record's own columns, never a prefixed
  // twin of one the table had.
  for (const char* column :
       {"_id character varying 24", "tags jsonb ", "oas_doc jsonb ", "user_owners jsonb "}) {
    EXPECT_NE(migrated.find(std::string(column) + "\n"), std::string::npos) << column;
  }
  for (const char* added : {"proxy_listen_path text ", "graphql_last_schema_update ",
                            "user_group_owners text ", "updated_at "}) {
    EXPECT_NE(migrated.find(added), std::string::npos) << added << "\n" << migrated;
  }
  EXPECT_EQ(migrated.find("api_definition"), std::string::npos) << migrated;
  EXPECT_NE(migrated, hand_made);

  velmar::DBPtr db = ControlPlaneHandle();
  ASSERT_TRUE(db);
  CreateTable<gateway::user::Policy>(*db, "vorl_policies");
  CreateTable<models::ClientIdP>(*db, "vorl_client_idps");
  models::APIDefinition api = Decoded<models::APIDefinition>("api_record.json");
  Write(*db, "vorl_apis", api);
  // Neither of these two is served: one is inactive, one belongs to
  // another organisation.
  models::APIDefinition inactive = api;
  inactive.APIDefinition.Id = persistent::model::NewObjectID();
  inactive.APIDefinition.APIID = "inactive-" + id_;
  inactive.APIDefinition.Active = false;
  Write(*db, "vorl_apis", inactive);
  models::APIDefinition other = api;
  other.APIDefinition.Id = persistent::model::NewObjectID();
  other.APIDefinition.OrgID = kOtherOrg;
  Write(*db, "vorl_apis", other);
  const gateway::user::Policy policy = Decoded<gateway::user::Policy>("policy.json");
  Write(*db, "vorl_policies", policy);
  gateway::user::Policy silver = Decoded<gateway::user::Policy>("policy_null_smoothing.json");
  silver.Smoothing = {};
  Write(*db, "vorl_policies", silver);
  gateway::user::Policy off = policy;
  off.MID = persistent::model::NewObjectID();
  off.Active = false;
  Write(*db, "vorl_policies", off);
  Write(*db, "vorl_client_idps", Decoded<models::ClientIdP>("client_idp.json"));

  const std::string org = std::string(kOrg);
  auto r = Calls({
      "1:GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"" + org + "\"}",
      "2:GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"" + org + "\",\"LoadOAS\":true}",
      "3:GetApiDefinitions:rec=*apidef.DefRequest:{\"OrgId\":\"" + org +
          "\",\"Tags\":[\"x\",\"eu-west\"]}",
      "4:GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"" + org +
          "\",\"Tags\":[\"EU-WEST\"]}",
      "5:GetPolicies:str=" + org,
      "6:GetClientIdPs:rec=*models.DefRequest:{\"OrgId\":\"" + org + "\"}",
      "7:GetClientIdP:rec=*models.IdPRequest:{\"OrgId\":\"" + org + "\",\"ClientIdPID\":\"idp-1\"}",
  });
  const std::string classic = "string:[" + Golden("api_definition.json") + "]||";
  EXPECT_EQ(r[1], classic);
  // With the load-OAS flag each definition comes as the data layer's
  // record: the classic definition nested under "api_definition".
  EXPECT_EQ(r[2], "string:[" + Golden("api_record.json") + "]||");
  EXPECT_EQ(r[3], classic);
  EXPECT_EQ(r[4], "string:[]||");
  // The policy table has the smoothing record's columns, so each policy
  // comes with a smoothing record: the stored one, or for the policy
  // stored without one, the record of zero values its NULL columns give.
  EXPECT_EQ(r[5], "string:[" + Golden("policy.json") + "," + Golden("policy_null_smoothing.json") +
                      "]||");
  EXPECT_EQ(r[6], "string:[" + Golden("client_idp.json") + "]||");
  EXPECT_EQ(r[7], "string:" + Golden("client_idp.json") + "||");

  // A second start against the same tables adds no column. Without the
  // smoothing columns a policy has no smoothing record to read, which a
  // policy's JSON writes as null.
  ASSERT_TRUE(schema_->Run(
      "ALTER TABLE vorl_policies DROP COLUMN smoothing_enabled, DROP COLUMN smoothing_threshold, "
      "DROP COLUMN smoothing_trigger, DROP COLUMN smoothing_step, DROP COLUMN smoothing_delay; "
      "UPDATE vorl_policies SET active = false WHERE id = 'silver-tier'"));
  Start();
  EXPECT_EQ(Columns("vorl_apis"), migrated);
  auto again = Calls({"1:GetPolicies:str=" + org,
                      "2:GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"" + org + "\"}"});
  EXPECT_EQ(again[1], "string:[" + Golden("policy_without_smoothing.json") + "]||");
  EXPECT_EQ(again[2], classic);
}

}  // namespace
}  // namespace norq::e2e
