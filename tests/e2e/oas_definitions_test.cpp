// OpenAPI definitions end to end: definitions stored in the master
// database as a control plane writes them (testdata/
// oas_definitions_stored.json) are answered by "GetApiDefinitions" to the
// Go gateway stand-in, each record's "oas" member compared byte for byte
// with the golden that tools/oasgolden writes from the same stored file
// (testdata/oas_definitions_answered.json). The suite runs on MongoDB and,
// built with NORQ_E2E_MASTER_STORE "postgres", on PostgreSQL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_master_store_seed.h"
#include "testing_served_control_plane.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

const std::string kOASOrg = ProcessObjectID("5f0a", 1);

#ifdef NORQ_E2E_MASTER_STORE
constexpr bool kOASOnPostgres = std::string_view(NORQ_E2E_MASTER_STORE) == "postgres";
#else
constexpr bool kOASOnPostgres = false;
#endif

// The stored and the answered definitions, in the golden's order.
const char* const kOASAPIs[] = {"api-oas", "api-oas-broken", "api-oas-older"};

std::string ReadOASTestdata(const std::string& name) {
  std::ifstream in(std::string(NORQ_SOURCE_DIR) + "/tests/e2e/testdata/" + name);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipJSONSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsJSONSpace(s[i])) ++i;
  return i;
}

// The end of the JSON value that starts at i; npos when the text ends
// first. Only as much JSON as the answers and the testdata hold.
size_t JSONValueEnd(std::string_view s, size_t i) {
  if (i >= s.size()) return std::string_view::npos;
  int depth = 0;
  bool in_string = false;
  for (size_t j = i; j < s.size(); ++j) {
    const char c = s[j];
    if (in_string) {
      if (c == '\\') {
        ++j;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return j + 1;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return j + 1;
      if (depth < 0) return j;
    } else if (depth == 0 && (c == ',' || IsJSONSpace(c))) {
      return j;
    }
  }
  return depth == 0 && !in_string ? s.size() : std::string_view::npos;
}

// The members of a JSON object (keys as written, without their quotes) or
// the elements of an array (keys empty), each as its raw text; empty when
// the text is neither.
std::vector<std::pair<std::string, std::string_view>> JSONItems(std::string_view s) {
  std::vector<std::pair<std::string, std::string_view>> items;
  size_t i = SkipJSONSpace(s, 0);
  if (i >= s.size() || (s[i] != '{' && s[i] != '[')) return {};
  const bool object = s[i] == '{';
  const char close = object ? '}' : ']';
  i = SkipJSONSpace(s, i + 1);
  while (i < s.size() && s[i] != close) {
    std::string key;
    if (object) {
      const size_t key_end = JSONValueEnd(s, i);
      if (key_end == std::string_view::npos || s[i] != '"') return {};
      key = std::string(s.substr(i + 1, key_end - i - 2));
      i = SkipJSONSpace(s, key_end);
      if (i >= s.size() || s[i] != ':') return {};
      i = SkipJSONSpace(s, i + 1);
    }
    const size_t end = JSONValueEnd(s, i);
    if (end == std::string_view::npos) return {};
    items.emplace_back(std::move(key), s.substr(i, end - i));
    i = SkipJSONSpace(s, end);
    if (i < s.size() && s[i] == ',') i = SkipJSONSpace(s, i + 1);
  }
  return items;
}

std::string_view JSONMember(std::string_view object, std::string_view key) {
  for (const auto& [k, v] : JSONItems(object)) {
    if (k == key) return v;
  }
  return {};
}

class OASDefinitionsTest : public ServedControlPlaneTest<OASDefinitionsTest> {
 public:
  static constexpr bool kOnPostgres = kOASOnPostgres;

 protected:
  static void SetUpTestSuite() {
    const std::string redis = Env("NORQ_TEST_REDIS_ADDR");
    std::string missing;
    if (redis.empty() || !MasterStoreAvailable(kOASOnPostgres, &missing) || !HaveGateway()) return;
    id_ = std::to_string(::getpid());
    seed_ = new ControlPlaneSeed(kOASOnPostgres ? "" : Env("NORQ_TEST_MONGO_URL"), redis,
                                 "norq_e2e_oas_" + id_);
    master_ = NewMasterStoreSeed(kOASOnPostgres, seed_, "oas").release();
    bool ok = master_ != nullptr && master_->Organisation(kOASOrg, true);
    const std::string stored = ReadOASTestdata("oas_definitions_stored.json");
    for (const auto& [api_id, definition] : JSONItems(stored)) {
      SeededAPI def;
      def.api_id = def.name = api_id;
      def.org = kOASOrg;
      def.oas_doc = std::string(JSONMember(definition, "oas_doc"));
      def.old_oas = std::string(JSONMember(definition, "oas"));
      ok = ok && master_->API(def);
    }
    SeededAPI classic;
    classic.api_id = classic.name = "api-classic";
    classic.org = kOASOrg;
    ok = ok && master_->API(classic);
    if (!ok) {
      seed_failed_ = true;
      return;
    }
    seed_->Redis({"SET", "vorl-admin-api-" + Key(),
                  R"({"UserData":{"org_id":")" + kOASOrg + R"(","id":"u1"}})", "EX", "600"});
    Serve("", Env("NORQ_E2E_LOGLEVEL"));
  }
  static void TearDownTestSuite() { EndServing({"vorl-admin-api-" + Key()}); }

  static std::string Key() { return "e2e-oas-" + id_; }

  // Logs in, then asks on another connection for the organisation's
  // definitions; the answer's text, or "" with a test failure.
  std::string Definitions(bool load_oas) {
    const std::string client =
        "oas-" + id_ + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto call = [&](const std::string& c) {
      GatewayRun run = RunGateway({"-addr", LoopbackAddr(port_), "-preamble", "-id", client,
                                   "-dial-wait", "60s", "-timeout", "20s", c});
      EXPECT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.back());
      for (const std::string& line : run.lines) {
        if (line.rfind("1|", 0) == 0) return line.substr(2);
      }
      return std::string();
    };
    // The login binds the client for its later connections.
    EXPECT_EQ(call("1:.Login:str=" + Key()), "bool:true||");
    std::string answer =
        call(std::string("1:.GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"") + kOASOrg +
             "\",\"LoadOAS\":" + (load_oas ? "true" : "false") + "}");
    constexpr std::string_view kPrefix = "string:";
    if (answer.rfind(kPrefix, 0) != 0 || answer.size() < kPrefix.size() + 2 ||
        answer.substr(answer.size() - 2) != "||") {
      ADD_FAILURE() << "answer: " << answer;
      return "";
    }
    return answer.substr(kPrefix.size(), answer.size() - kPrefix.size() - 2);
  }
};

// The current form with its extension typed and its document cleaned; a
// definition whose middleware holds a mistyped duration, answered with
// that block and its authentication as stored; an older form converted.
TEST_F(OASDefinitionsTest, StoredDocumentsAreAnsweredAsTheModelWritesThem) {
  const std::string answer = Definitions(true);
  std::map<std::string, std::string> documents;
  bool classic_seen = false;
  for (const auto& [unused, record] : JSONItems(answer)) {
    const std::string api_id(JSONMember(JSONMember(record, "api_definition"), "api_id"));
    const std::string_view oas = JSONMember(record, "oas");
    if (api_id == "\"api-classic\"") {
      classic_seen = true;
      EXPECT_TRUE(oas.empty()) << oas;
      continue;
    }
    documents[api_id] = std::string(oas);
  }
  EXPECT_TRUE(classic_seen) << answer;
  std::string got = "[";
  for (const char* api : kOASAPIs) {
    if (got.size() > 1) got += ",";
    got += documents["\"" + std::string(api) + "\""];
  }
  got += "]";
  EXPECT_EQ(got, ReadOASTestdata("oas_definitions_answered.json")) << answer;

  const std::vector<std::string> logged =
      process_->LinesWith({"gateway extension block could not be decoded", "api-oas-broken"});
  ASSERT_FALSE(logged.empty()) << process_->Log();
  EXPECT_NE(logged[0].find("middleware"), std::string::npos) << logged[0];
}

// Without the flag gateways get the classic definitions, OpenAPI ones
// included, and no documents.
TEST_F(OASDefinitionsTest, WithoutTheFlagNoDocumentIsAnswered) {
  const std::string answer = Definitions(false);
  EXPECT_EQ(JSONItems(answer).size(), 4u) << answer;
  EXPECT_EQ(answer.find("x-vorl-api-gateway"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("api_id":"api-oas-broken")"), std::string::npos) << answer;
}

}  // namespace
}  // namespace norq::e2e
