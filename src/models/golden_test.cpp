// The records against the goldens that Go's encoding/json and
// encoding/gob wrote for the same values (tools/datamodels).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "encoding/gob/decoder.h"
#include "encoding/gob/encoder.h"
#include "gateway/apidef/rpc_requests.h"
#include "gateway/apidef/testing_golden.h"
#include "models/keys_values_pair.h"
#include "models/rpc_requests.h"
#include "models/testing_values_test.h"

namespace norq::models {
namespace {

using gateway::apidef::testing::ExpectGolden;
using gateway::apidef::testing::ReadTestdata;
using reflect::Dynamic;
using reflect::Ptr;
namespace twin = gateway::apidef;

// The default-constructed ClientIdP and Policy pin how unset fields are written. None of
// ClientIdP's json tags carries omitempty, so an encoder that dropped its empty fields would fail
// here.
TEST(JSONGolden, StoredRecords) {
  ExpectGolden(testing::FullAPIRecord(), "api_definition_full.json");
  ExpectGolden(testing::PlainAPIRecord(), "api_definition_plain.json");
  ExpectGolden(testing::FullClientIdP(), "client_idp_full.json");
  ExpectGolden(ClientIdP{}, "client_idp_empty.json");
  ExpectGolden(testing::FullOrgData(), "org_data.json");
  ExpectGolden(testing::FullPolicy(), "policy_full.json");
  ExpectGolden(Policy{}, "policy_empty.json");
}

// EntryMonth is never written, so it cannot come back from the golden.
TEST(JSONGolden, SystemStatsLeavesEntryMonthOut) {
  SystemStats s = testing::FullSystemStats();
  std::string out;
  ASSERT_FALSE(encoding::json::Marshal(s, &out));
  EXPECT_EQ(out, ReadTestdata("system_stats.json"));
  // Reading the text back into a fresh record shows the gap from the other side; Entity is
  // compared to show that a written field does return.
  SystemStats back;
  ASSERT_FALSE(encoding::json::Unmarshal(out, &back));
  EXPECT_EQ(back.EntryMonth, "");
  EXPECT_EQ(back.Entity, s.Entity);
}

TEST(JSONGolden, GatewaySentRecords) {
  ExpectGolden(testing::FullNodeData(), "node_data_full.json");
  ExpectGolden(NodeData{}, "node_data_empty.json");
  ExpectGolden(testing::FullLegacyAnalyticsRecord(), "legacy_analytics_record.json");
}

// The stream's request envelope in miniature: a payload in an interface
// field, resolved by the name it was registered under.
struct Envelope {
  Dynamic Value;
};
NORQ_RECORD(Envelope, "main", (Value, ""));

// Must run before a stream is encoded or decoded, since gob finds an interface value's type by its
// registered name. Several tests call this and may share a process, so registering the same types
// again must not return an error.
void RegisterAll() {
  ASSERT_FALSE(twin::RegisterRPCRequestTypes());
  ASSERT_FALSE(RegisterRPCPayloadTypes());
}

const reflect::Slice<std::string> kTags = {"a", "b"};

DefRequest FullDef() { return DefRequest{"org-1", kTags, true}; }
GroupLoginRequest FullLogin() {
  return GroupLoginRequest{"key-1", "group-1", true, reflect::Bytes(R"({"node_id":"solo-1"})")};
}
GroupKeySpaceRequest FullKeySpace() { return GroupKeySpaceRequest{"org-1", "group-1"}; }
// The shift is done on int64_t because 1 << 40 (1099511627776) does not fit in 32 bits. With the
// negative Per, it exposes a narrowed or unsigned field.
InboundData FullInbound() { return InboundData{"k", "v", R"({"a":1})", 60, -5, int64_t{1} << 40}; }

// ExpectModels reads these records by position and Decode is told to expect 7, so a change here
// must be made there and in the golden too. The last entry points to a default DefRequest, which
// is not the same as a nil value.
std::vector<Envelope> ModelsStream() {
  return {
      {Dynamic::Of(Ptr<DefRequest>::Make(FullDef()))},
      {Dynamic::Of(Ptr<IdPRequest>::Make(IdPRequest{"org-1", {"t"}, "idp-1"}))},
      {Dynamic::Of(Ptr<GroupLoginRequest>::Make(FullLogin()))},
      {Dynamic::Of(Ptr<GroupKeySpaceRequest>::Make(FullKeySpace()))},
      {Dynamic::Of(Ptr<InboundData>::Make(FullInbound()))},
      {Dynamic::Of(Ptr<KeysValuesPair>::Make(KeysValuesPair{{"a", "b"}, {"", "2"}}))},
      {Dynamic::Of(Ptr<DefRequest>::Make())},
  };
}

// The values match those in ModelsStream but are built from the gateway's types, so the stream
// carries the other package's names. Order and count (4) are tied to ExpectApidef.
std::vector<Envelope> ApidefStream() {
  return {
      {Dynamic::Of(Ptr<twin::DefRequest>::Make(twin::DefRequest{"org-1", kTags, true}))},
      {Dynamic::Of(Ptr<twin::GroupLoginRequest>::Make(twin::GroupLoginRequest{
          "key-1", "group-1", true, reflect::Bytes(R"({"node_id":"solo-1"})")}))},
      {Dynamic::Of(
          Ptr<twin::GroupKeySpaceRequest>::Make(twin::GroupKeySpaceRequest{"org-1", "group-1"}))},
      {Dynamic::Of(Ptr<twin::InboundData>::Make(
          twin::InboundData{"k", "v", R"({"a":1})", 60, -5, int64_t{1} << 40}))},
  };
}

// One encoder writes the whole stream, because gob sends a type's definition only once, ahead of
// its first use; later messages cannot be read without the earlier ones.
std::string Encode(const std::vector<Envelope>& values) {
  encoding::gob::Encoder enc;
  std::string out;
  for (const Envelope& e : values) {
    std::string msg;
    auto err = enc.Encode(reflect::TypeOf<Envelope>(), &e, msg);
    EXPECT_FALSE(err) << err.Message();
    out += msg;
  }
  return out;
}

// One decoder reads all n messages, as it must remember the type definitions sent earlier. Too few
// messages show as a decode error, and bytes left over after n fail the Buffered check.
std::vector<Envelope> Decode(const std::string& bytes, size_t n) {
  encoding::gob::Decoder dec;
  dec.Feed(bytes);
  std::vector<Envelope> got(n);
  for (Envelope& e : got) {
    auto err = dec.Decode(e);
    EXPECT_FALSE(err) << err.Message();
  }
  EXPECT_EQ(dec.Buffered(), 0u);
  return got;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ReadBinary(const std::string& name) {
  const std::string path = std::string(NORQ_TESTDATA_DIR) + "/" + name;
  // This names a missing golden but does not stop the test; the empty text then goes on to the
  // decoder.
  EXPECT_TRUE(std::filesystem::exists(path)) << "missing golden " << name;
  return ReadFileText(path);
}

std::string TypeName(const Envelope& e) {
  return e.Value.IsNil() ? "<nil>" : e.Value.Type()->String();
}

// The indices follow ModelsStream, so got needs all seven entries. Each ASSERT guards the
// dereference after it and ends only this helper, not the calling test.
void ExpectModels(const std::vector<Envelope>& got) {
  EXPECT_EQ(TypeName(got[0]), "*models.DefRequest");
  std::optional<DefRequest> def = DefRequestOf(got[0].Value);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->OrgId, "org-1");
  EXPECT_EQ(def->Tags, kTags);
  EXPECT_TRUE(def->LoadOAS);
  std::optional<IdPRequest> idp = IdPRequestOf(got[1].Value);
  ASSERT_TRUE(idp);
  EXPECT_EQ(idp->ClientIdPID, "idp-1");
  EXPECT_EQ(idp->Tags, (reflect::Slice<std::string>{"t"}));
  std::optional<GroupLoginRequest> login = GroupLoginRequestOf(got[2].Value);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->Node, FullLogin().Node);
  EXPECT_TRUE(login->ForceSync);
  std::optional<GroupKeySpaceRequest> ks = GroupKeySpaceRequestOf(got[3].Value);
  ASSERT_TRUE(ks);
  EXPECT_EQ(ks->GroupID, "group-1");
  std::optional<InboundData> in = InboundDataOf(got[4].Value);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->SessionState, R"({"a":1})");
  EXPECT_EQ(in->Per, -5);
  EXPECT_EQ(in->Expire, int64_t{1} << 40);
  // As gives a pointer to the held Ptr, hence the two steps in (*kv)->Values. The empty first
  // value must keep its slot, or "2" would move from key "b" to key "a".
  const auto* kv = got[5].Value.As<Ptr<KeysValuesPair>>();
  ASSERT_NE(kv, nullptr);
  EXPECT_EQ((*kv)->Values, (reflect::Slice<std::string>{"", "2"}));
  // gob leaves out zero-valued fields, so this message carries no field values, yet it must still
  // come back as a record.
  std::optional<DefRequest> empty = DefRequestOf(got[6].Value);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->OrgId, "");
  EXPECT_FALSE(empty->LoadOAS);
}

TEST(GobGolden, ModelsNamesFromGoAndBack) {
  RegisterAll();
  ExpectModels(Decode(ReadBinary("rpc_models.gob"), 7));
  ExpectModels(Decode(Encode(ModelsStream()), 7));
}

// The type name shows that the value stays the gateway's own type, while DefRequestOf and its
// siblings still hand it over as this namespace's records.
void ExpectApidef(const std::vector<Envelope>& got) {
  EXPECT_EQ(TypeName(got[0]), "*apidef.DefRequest");
  std::optional<DefRequest> def = DefRequestOf(got[0].Value);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->OrgId, "org-1");
  EXPECT_EQ(def->Tags, kTags);
  EXPECT_TRUE(def->LoadOAS);
  std::optional<GroupLoginRequest> login = GroupLoginRequestOf(got[1].Value);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->UserKey, "key-1");
  EXPECT_EQ(login->Node, FullLogin().Node);
  std::optional<GroupKeySpaceRequest> ks = GroupKeySpaceRequestOf(got[2].Value);
  ASSERT_TRUE(ks);
  EXPECT_EQ(ks->OrgID, "org-1");
  std::optional<InboundData> in = InboundDataOf(got[3].Value);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->KeyName, "k");
  EXPECT_EQ(in->Timeout, 60);
  EXPECT_EQ(in->Expire, int64_t{1} << 40);
}

// The gateway's twins decode as themselves and are accepted where the data
// layer's records are expected.
TEST(GobGolden, ApidefNamesAcceptedInPlace) {
  RegisterAll();
  ExpectApidef(Decode(ReadBinary("rpc_apidef.gob"), 4));
  ExpectApidef(Decode(Encode(ApidefStream()), 4));
}

// Only these fixed places are tried, in this order; PATH is not searched. An empty result makes
// the caller skip its test.
std::string FindGo() {
  for (const char* candidate : {"/usr/lib/go-1.19/bin/go", "/usr/local/go/bin/go", "/usr/bin/go"}) {
    if (std::filesystem::exists(candidate)) return candidate;
  }
  return "";
}

// Go's encoding/gob reads the streams our encoder writes as the golden
// values, under both package names.
TEST(GobGolden, GoReadsOurStreams) {
  const std::string go = FindGo();
  if (go.empty()) GTEST_SKIP() << "Go is not installed";
  RegisterAll();
  const auto dir = std::filesystem::temp_directory_path() /
                   ("norq-models-gob-" + std::to_string(static_cast<long>(::getpid())));
  std::filesystem::create_directories(dir);
  // Each ofstream is a temporary that closes at the end of its statement, so both files are
  // complete before the Go program reads them.
  std::ofstream(dir / "rpc_models.gob", std::ios::binary) << Encode(ModelsStream());
  std::ofstream(dir / "rpc_apidef.gob", std::ios::binary) << Encode(ApidefStream());
  const std::string log = (dir / "go.log").string();
  // GOPROXY=off keeps go from downloading modules, so the run depends on what the machine already
  // has.
  const std::string cmd = "cd '" NORQ_SOURCE_DIR "/tools' && GOPROXY=off GOFLAGS=-mod=mod '" + go +
                          "' run ./datamodels check-gob '" + dir.string() + "' > '" + log +
                          "' 2>&1";
  const int rc = std::system(cmd.c_str());
  // The log is read only on failure, and before remove_all deletes it with the directory.
  EXPECT_EQ(rc, 0) << ReadFileText(log);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace norq::models
