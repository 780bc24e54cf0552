// The schemas of the system's stored records: table name, every column
// with its data type and key, and the indexes, against committed goldens.
// NORQ_UPDATE_GOLDENS=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/graph_record.h"
#include "analytics/sql_aggregate.h"
#include "analytics/uptime.h"
#include "models/api_definition.h"
#include "models/org_data.h"
#include "models/policy.h"
#include "models/system_stats.h"
#include "velmar/schema/index.h"
#include "velmar/schema/model.h"
#include "velmar/schema/schema.h"

namespace norq::velmar::schema {
namespace {

// Renders a schema as the text kept in the goldens: the table, one line per column in DBNames
// order, then one line per index. A string key column "_id" gives "_id string pk". An index i over
// a and b gives "index i: a b", with its class, if it has one, before the colon. Changing a
// separator here changes every golden.
std::string Golden(const Schema& s) {
  std::string out = "table " + s.Table + "\n";
  for (const auto& name : s.DBNames) {
    Field* f = s.FieldsByDBName.at(name);
    out += name + " " + f->DataType + (f->PrimaryKey ? " pk" : "") + "\n";
  }
  // Index lines keep the order in which ParseIndexes yields them, and columns keep their order
  // within the index, so a reordering shows up as a difference.
  for (const auto& [name, idx] : ParseIndexes(s)) {
    out += "index " + name + (idx.Class.empty() ? "" : " " + idx.Class) + ":";
    for (const auto& o : idx.Fields) out += " " + o.Field->DBName;
    out += "\n";
  }
  return out;
}

TEST(Goldens, SystemRecordsMapToTheirTables) {
  // What the SQL store does once before it opens its handle.
  RegisterModel<models::APIDefinition>();
  RegisterModel<models::Policy>();
  RegisterModel<models::OrgData>();
  RegisterModel<models::SystemStats>();
  RegisterModel<analytics::AnalyticsRecord>();
  RegisterModel<analytics::GraphRecord>();
  RegisterModel<analytics::MCPRecord>();
  CacheStore cache;
  struct Case {
    const reflect::TypeInfo* t;
    const char* file;
  } cases[] = {
      {&reflect::TypeOf<models::APIDefinition>(), "api_definition.golden"},
      {&reflect::TypeOf<models::Policy>(), "policy.golden"},
      {&reflect::TypeOf<models::OrgData>(), "org_data.golden"},
      {&reflect::TypeOf<models::SystemStats>(), "system_stats.golden"},
      {&reflect::TypeOf<analytics::SQLAnalyticsRecordAggregate>(), "aggregate.golden"},
      {&reflect::TypeOf<analytics::GraphSQLAnalyticsRecordAggregate>(), "graph_aggregate.golden"},
      {&reflect::TypeOf<analytics::MCPSQLAnalyticsRecordAggregate>(), "mcp_aggregate.golden"},
      {&reflect::TypeOf<analytics::UptimeReportAggregateSQL>(), "uptime_aggregate.golden"},
      {&reflect::TypeOf<analytics::AnalyticsRecord>(), "analytics_record.golden"},
      {&reflect::TypeOf<analytics::GraphRecord>(), "graph_record.golden"},
      {&reflect::TypeOf<analytics::MCPRecord>(), "mcp_record.golden"},
  };
  // Each record is parsed, rendered, optionally written out, then read back and compared. The file
  // names pair with the types in the table above, so a new record needs both an entry there and a
  // golden.
  for (const auto& c : cases) {
    std::shared_ptr<Schema> s;
    base::Error err = Parse(c.t, cache, std::make_shared<NamingStrategy>(), true, true, &s);
    ASSERT_FALSE(err) << c.file << ": " << err.Message();
    ASSERT_TRUE(s) << c.file;
    std::string got = Golden(*s);
    std::string path = std::string(NORQ_VELMAR_GOLDENS_DIR) + "/" + c.file;
    // Any non-empty value turns rewriting on, "0" included. The file is written before it is read,
    // so in this mode the comparison below checks the text just stored.
    if (const char* u = std::getenv("NORQ_UPDATE_GOLDENS"); u && *u) {
      FILE* f = std::fopen(path.c_str(), "w");
      std::fwrite(got.data(), 1, got.size(), f);
      std::fclose(f);
    }
    FILE* f = std::fopen(path.c_str(), "r");
    // A golden that does not exist stops the test here with its path.
    ASSERT_NE(f, nullptr) << path;
    std::string want;
    // The file is read in pieces, so its size is not limited by the buffer: 5000 bytes arrive as
    // 4096 and then 904, and a read of zero ends the loop.
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) want.append(buf, n);
    std::fclose(f);
    // A mismatch is recorded and the loop goes on, so one run shows every record that changed. A
    // failed parse or open above ends the whole test instead.
    EXPECT_EQ(got, want) << c.file;
  }
}

// The columns that decide whether a control plane's tables are read at
// all, stated from the column conventions rather than from the parser:
// the classic definition is embedded inline (no prefix), its nested
// records carry their JSON name and "_" as prefix, lists and maps are
// "raw_json", and a JSON name "-" leaves the column to the namer.
TEST(Goldens, StoredRecordsUseTheControlPlanesColumnNames) {
  RegisterModel<models::APIDefinition>();
  RegisterModel<models::Policy>();
  // The columns listed are a selection: others may exist without failing the test. The absent
  // names are those a broken rule would produce. A prefix on the embedded definition would turn
  // "_id" into "api_definition__id", and a nested record kept as a single column would appear as
  // "proxy" or "partitions".
  struct Case {
    const reflect::TypeInfo* t;
    std::string table;
    std::vector<std::pair<std::string, std::string>> columns;  // name, data type
    std::vector<std::string> absent;
  } cases[] = {
      {&reflect::TypeOf<models::APIDefinition>(),
       "vorl_apis",
       {{"_id", "string"},
        {"api_id", "string"},
        {"org_id", "string"},
        {"name", "string"},
        {"active", "bool"},
        {"is_oas", "bool"},
        {"tags", "raw_json"},
        {"expiration_ts", "time"},
        {"proxy_listen_path", "string"},
        {"proxy_target_url", "string"},
        {"proxy_transport_ssl_insecure_skip_verify", "bool"},
        {"version_data_not_versioned", "bool"},
        {"oas_doc", "raw_json"},
        {"user_group_owners", "raw_json"},
        {"user_owners", "raw_json"},
        {"updated_at", "time"}},
       {"api_definition__id", "api_definition_api_id", "api_definition_org_id", "id",
        "api_definition", "proxy", "oas"}},
      {&reflect::TypeOf<models::Policy>(),
       "vorl_policies",
       {{"_id", "string"},
        {"id", "string"},
        {"name", "string"},
        {"org_id", "string"},
        {"rate", "float"},
        {"per", "float"},
        {"quota_max", "int"},
        {"access_rights", "raw_json"},
        {"active", "bool"},
        {"tags", "raw_json"},
        {"partitions_quota", "bool"},
        {"partitions_per_api", "bool"},
        {"meta_data", "raw_json"},
        {"graphql_access_rights", "raw_json"},
        {"smoothing_enabled", "bool"},
        {"smoothing_threshold", "int"},
        {"smoothing_trigger", "float"}},
       {"partitions", "smoothing", "policy_id", "mid"}},
  };
  CacheStore cache;
  for (const Case& c : cases) {
    std::shared_ptr<Schema> s;
    base::Error err = Parse(c.t, cache, std::make_shared<NamingStrategy>(), true, true, &s);
    ASSERT_FALSE(err) << c.table << ": " << err.Message();
    EXPECT_EQ(s->Table, c.table);
    for (const auto& [name, type] : c.columns) {
      auto it = s->FieldsByDBName.find(name);
      // This has to stop the test rather than only record a failure, because the next line
      // dereferences the iterator.
      ASSERT_NE(it, s->FieldsByDBName.end()) << c.table << " lacks " << name;
      EXPECT_EQ(it->second->DataType, type) << c.table << "." << name;
    }
    for (const std::string& name : c.absent) {
      EXPECT_EQ(s->FieldsByDBName.count(name), 0u) << c.table << " has " << name;
    }
    // The lookup with at() would throw on a missing key, but "_id" is in both column lists, so the
    // loop above has already proved it present.
    EXPECT_TRUE(s->FieldsByDBName.at("_id")->PrimaryKey) << c.table;
  }
}

// Takes one identifier through both directions: column text into the record, then the record's
// value into what a statement binds. Both ends must be the same 24 digits.
TEST(Goldens, IdentifiersTravelAsHexText) {
  RegisterModel<models::APIDefinition>();
  CacheStore cache;
  std::shared_ptr<Schema> s;
  ASSERT_FALSE(Parse(&reflect::TypeOf<models::APIDefinition>(), cache,
                     std::make_shared<NamingStrategy>(), true, true, &s));
  Field* id = s->FieldsByDBName.at("_id");
  // 24 hex digits stand for 12 bytes. They are lowercase because the checks below compare the text
  // exactly.
  const std::string hex = "5f1d7f3e9a1b2c3d4e5f6a7b";
  models::APIDefinition def;
  // A column of the control plane's rows holds the 24 digits.
  ASSERT_FALSE(id->Set(&def, clause::Value(hex)));
  // The value is set through the outer record, yet it must land in the definition embedded in it.
  EXPECT_TRUE(def.APIDefinition.Id.Valid());
  EXPECT_EQ(def.APIDefinition.Id.Hex(), hex);
  // The same 24 characters arrive as bytes instead of a string. They must still be read as hex
  // digits, not as the identifier's raw bytes.
  ASSERT_FALSE(id->Set(&def, clause::Value(reflect::Bytes(hex))));
  EXPECT_EQ(def.APIDefinition.Id.Hex(), hex);
  // And is what a statement binds.
  const clause::Value written = id->ValueOf(&def).first;
  const reflect::Dynamic* value = written.AsDynamic();
  // The pointer is dereferenced in the conversion below, so a null must end the test here.
  ASSERT_NE(value, nullptr);
  reflect::Dynamic bound;
  base::Error err;
  // The conversion reports in two ways, a returned flag and an error, and bound is used only after
  // both have been checked.
  ASSERT_TRUE(utils::DatabaseValue(*value, &bound, &err));
  ASSERT_FALSE(err);
  // The bound value must be a std::string. Any other type gives null here, which also guards the
  // dereference that follows.
  ASSERT_NE(bound.As<std::string>(), nullptr);
  EXPECT_EQ(*bound.As<std::string>(), hex);
}

}  // namespace
}  // namespace norq::velmar::schema
