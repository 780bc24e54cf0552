/*
 * Drives the key functions through the RPC function table as a logged-in client, then checks both
 * the answer and what Redis holds afterwards. SetUp binds a new client to a new organisation,
 * requests travel as reflect::Dynamic values through Call, and seeding goes straight to
 * storage::Store, past the refusals under test. Names carry a per-test part because the Redis
 * instance is shared, and seeded records get a lifetime of 60 so leftovers expire.
 */
#include "dispatcher/key_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "dispatcher/client_auth.h"
#include "dispatcher/testing_fixture_test.h"
#include "gateway/apidef/rpc_requests.h"
#include "internal/storage/temporal/storage_manager.h"
#include "models/rpc_requests.h"
#include "storage/storage.h"

namespace norq::dispatcher {
namespace {

using testing::Answer;

// One record type serves SetKey, IncrememntWithExpire, AppendToSet and SetRollingWindow. SetKey is
// checked against the state and AppendToSet against the value, so each test fills only the field
// it needs.
reflect::Dynamic Inbound(const std::string& key, const std::string& state = "",
                         const std::string& value = "") {
  models::InboundData d;
  d.KeyName = key;
  d.SessionState = state;
  d.Value = value;
  // The GetExp check expects more than 50, so 60 leaves room for a slow run between the write and
  // the read.
  d.Timeout = 60;
  d.Expire = 60;
  return reflect::Dynamic::Of(reflect::Ptr<models::InboundData>::Make(d));
}

// Gives each test its own logged-in client, so a binding or key left by one test cannot satisfy
// another.
class KeyFunctionsTest : public testing::FunctionTableTest {
 protected:
  void SetUp() override {
    FunctionTableTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function. Without this test
    // the login below would run on a fixture that is not ready.
    if (IsSkipped() || HasFatalFailure()) return;
    client_ = Unique("client");
    org_ = Unique("org");
    LoggedIn(client_, org_);
  }
  // Reads the store directly, around the ownership and namespace refusals. The error is dropped,
  // so a missing key reads as the empty string; the delete checks depend on that.
  std::string Raw(const std::string& key) {
    std::string v;
    storage::Store->GetKey(key, &v);
    return v;
  }
  std::string client_, org_;
};

TEST_F(KeyFunctionsTest, EveryKeyFunctionNeedsALogin) {
  // This name is never passed to LoggedIn, so it has no binding to an organisation.
  const std::string stranger = Unique("stranger");
  // Each request has the type its function accepts, so that a refusal can only come from the login
  // check and not from a wrong input type.
  const struct {
    const char* name;
    reflect::Dynamic request;
  } cases[] = {
      {"GetKey", reflect::Dynamic::Of(std::string("k"))},
      {"SetKey", Inbound("k", "v")},
      {"GetExp", reflect::Dynamic::Of(std::string("k"))},
      {"GetKeys", reflect::Dynamic::Of(std::string("*"))},
      {"DeleteKey", reflect::Dynamic::Of(std::string("k"))},
      {"DeleteRawKey", reflect::Dynamic::Of(std::string("k"))},
      {"GetKeysAndValues", reflect::Dynamic::Of(std::string(""))},
      {"GetKeysAndValuesWithFilter", reflect::Dynamic::Of(std::string("k"))},
      {"DeleteKeys", reflect::Dynamic::Of(TextList{"k"})},
      {"Decrement", reflect::Dynamic::Of(std::string("k"))},
      {"IncrememntWithExpire", Inbound("k")},
      {"AppendToSet", Inbound("k")},
      {"SetRollingWindow", Inbound("k")},
      {"PurgeAnalyticsData", reflect::Dynamic::Of(std::string("[]"))},
      {"PurgeAnalyticsDataAggregated", reflect::Dynamic::Of(std::string("{}"))},
      {"PurgeAnalyticsDataMCPAggregated", reflect::Dynamic::Of(std::string("{}"))},
      {"PurgeAnalyticsDataMCP", reflect::Dynamic::Of(std::string("[]"))},
  };
  // The nil value matters as much as the error: a denied caller must not receive even an empty
  // string or a zero count.
  for (const auto& c : cases) {
    Answer a = Call(stranger, c.name, c.request);
    EXPECT_EQ(a.error, kAccessDenied) << c.name;
    EXPECT_TRUE(a.value.IsNil()) << c.name;
  }
}

// SetKey stores SessionState, not Value, which Inbound leaves empty here; reading the raw key
// tells the two apart.
TEST_F(KeyFunctionsTest, SetKeyWritesTheSessionStateWithItsTimeout) {
  const std::string key = Unique("plain");
  Answer a = Call(client_, "SetKey", Inbound(key, R"({"s":1})"));
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(Raw(key), R"({"s":1})");
  Answer exp = Call(client_, "GetExp", reflect::Dynamic::Of(key));
  EXPECT_EQ(exp.error, "");
  EXPECT_GT(exp.Get<int64_t>(), 50);
  EXPECT_EQ(Call(client_, "GetKey", reflect::Dynamic::Of(key)).Get<std::string>(), R"({"s":1})");
  // The gateway's twin record is accepted too.
  gateway::apidef::InboundData twin;
  // The twin reuses the same key with a different state, so the raw read below proves that the
  // second write replaced the first.
  twin.KeyName = key;
  twin.SessionState = "twin";
  EXPECT_EQ(
      CallWith(client_, "SetKey", reflect::Ptr<gateway::apidef::InboundData>::Make(twin)).error,
      "");
  EXPECT_EQ(Raw(key), "twin");
}

// Writes into API tokens, certificates and the bridge's own namespaces are
// refused and leave the store untouched; a gateway must never be able to
// rebind itself (or anyone) to another organisation, nor reach other
// organisations' backlogs, analytics or nodes.
TEST_F(KeyFunctionsTest, WritesIntoProtectedKeysAreRefused) {
  // The names with "x-" or "my-" in front show that these markers are matched inside a key, not
  // only at its start, unlike the bridge's own namespaces.
  const struct {
    const char* name;
    reflect::Dynamic request;
    std::string want;
  } tokens[] = {
      {"SetKey", Inbound("x-apikey-" + Unique("t")), kWriteAPITokens},
      {"SetKey", Inbound("apikey-" + Unique("t"), ""), kWriteAPITokens},
      {"SetKey", Inbound("my-cert-" + Unique("t"), "pem"), kWriteAPICertificates},
      {"DeleteKey", reflect::Dynamic::Of("oauth-" + Unique("c")), kDeleteTokens},
      {"DeleteKey", reflect::Dynamic::Of("x-cert-" + Unique("c")), kDeleteTokens},
  };
  for (const auto& c : tokens) {
    EXPECT_EQ(Call(client_, c.name, c.request).error, c.want) << c.name;
  }

  // LoggedIn has already written this record, and it holds org_ rather than the seeded text. It is
  // therefore kept out of the seeded list and checked separately at the end.
  const std::string binding = "vorl-kesp-sessions." + client_;
  const std::vector<std::string> seeded = {
      "vorl-kesp-ownership." + client_,
      "vorl-admin-api-" + Unique("sess"),
      "analytics-vorl-system-analytics" + Unique(""),
      "vorl-kesp-cachev5-" + Unique("org"),
      "hybrid-node." + Unique("g") + "_n",
      "hybrid-node-org." + Unique("g") + "_n",
  };
  // A base::Error tests true when it holds an error, so ASSERT_FALSE here means that the seeding
  // succeeded.
  for (const std::string& key : seeded) ASSERT_FALSE(storage::Store->SetKey(key, "as seeded", 60));
  std::vector<std::string> targets = seeded;
  targets.push_back(binding);
  // The node index itself is shared by every user of the test Redis; a
  // name of this test that begins as it does stands in for it.
  targets.push_back("hybrid-nodes-index" + Unique(""));
  for (const std::string& key : targets) {
    const reflect::Dynamic name = reflect::Dynamic::Of(key);
    // Every writing function is tried on every target, eight by eight. The DeleteKeys request puts
    // an unprotected name first, so one protected name later in the list must refuse the whole
    // batch.
    const struct {
      const char* name;
      reflect::Dynamic request;
    } writes[] = {
        {"SetKey", Inbound(key, "other-org")},
        {"DeleteKey", name},
        {"DeleteRawKey", name},
        {"DeleteKeys", reflect::Dynamic::Of(TextList{Unique("free"), key})},
        {"Decrement", name},
        {"IncrememntWithExpire", Inbound(key)},
        {"AppendToSet", Inbound(key, "", "v")},
        {"SetRollingWindow", Inbound(key)},
    };
    for (const auto& w : writes) {
      EXPECT_EQ(Call(client_, w.name, w.request).error, kWriteInternalKeys) << w.name << " " << key;
    }
  }
  // An error text alone would not show that the refusal came before the write, so the stored
  // values are compared as well.
  EXPECT_EQ(Raw(binding), org_);
  for (const std::string& key : seeded) EXPECT_EQ(Raw(key), "as seeded") << key;
}

// The bridge's own keys are refused to every read and left out of every
// listing, whatever wildcards the filter holds; the listings also leave out
// other organisations' records.
TEST_F(KeyFunctionsTest, ReadsOfProtectedKeysAreRefusedAndListingsLeaveThemOut) {
  // A second login provides a real binding of another organisation, which the reads and listings
  // below must not reveal.
  const std::string other_client = Unique("other-client");
  LoggedIn(other_client, Unique("other-org"));
  const std::vector<std::string> internal = {
      "vorl-kesp-sessions." + other_client,    "vorl-kesp-ownership." + other_client,
      "vorl-admin-api-" + Unique("sess"),      "analytics-" + Unique("list"),
      "vorl-kesp-cachev5-" + Unique("org"),    "hybrid-node." + Unique("g") + "_n",
      "hybrid-node-org." + Unique("g") + "_n",
  };
  for (const std::string& key : internal) {
    // The login above already wrote the first key, and it must keep its real value; only names
    // still empty are seeded.
    if (Raw(key).empty()) {
      ASSERT_FALSE(storage::Store->SetKey(key, R"({"org_id":"x"})", 60));
    }
  }
  // The three records cover the ownership cases of a listing: a value that names no organisation,
  // one that names the caller's, and one that names another. The first two are listed and the
  // third is left out.
  const std::string plain = Unique("plain");
  const std::string mine = "apikey-" + Unique("mine");
  const std::string theirs = "apikey-" + Unique("theirs");
  ASSERT_FALSE(storage::Store->SetKey(plain, "text", 60));
  ASSERT_FALSE(storage::Store->SetKey(mine, R"({"org_id":")" + org_ + R"(","rate":5})", 60));
  ASSERT_FALSE(
      storage::Store->SetKey(theirs, R"({"org_id":")" + Unique("other-org") + R"("})", 60));

  std::vector<std::string> reads = internal;
  reads.push_back("hybrid-nodes-index");
  // A pattern whose literal start lies in a protected namespace is refused outright, not answered
  // with an empty list.
  reads.push_back("vorl-kesp-sessions.*");
  for (const std::string& key : reads) {
    const reflect::Dynamic name = reflect::Dynamic::Of(key);
    for (const char* fn : {"GetKey", "GetExp", "GetKeys", "GetKeysAndValuesWithFilter"}) {
      EXPECT_EQ(Call(client_, fn, name).error, kReadInternalKeys) << fn << " " << key;
    }
  }

  // This pattern starts with a wildcard, so it has no literal start to refuse. The protected and
  // foreign keys have to be dropped from the matches one by one.
  const reflect::Dynamic everything_of_test = reflect::Dynamic::Of("*" + test_id_);
  Answer keys = Call(client_, "GetKeys", everything_of_test);
  ASSERT_EQ(keys.error, "");
  std::vector<std::string> listed = keys.Get<TextList>().Items();
  // GetKeys is compared without regard to order, so both sides are sorted.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> want = {mine, plain};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(listed, want);

  Answer pairs = Call(client_, "GetKeysAndValuesWithFilter", everything_of_test);
  ASSERT_EQ(pairs.error, "");
  auto kv = pairs.Get<KeysValues>();
  ASSERT_TRUE(kv);
  // Nothing is sorted here: the pairs are expected in ascending key order, "apikey-" before
  // "plain", with each value at the same index as its key.
  EXPECT_EQ(kv->Keys.Items(), (std::vector<std::string>{mine, plain}));
  EXPECT_EQ(kv->Values.Items(),
            (std::vector<std::string>{R"({"org_id":")" + org_ + R"(","rate":5})", "text"}));

  // The whole store: every client's binding and session is in the test
  // Redis, and none of them is listed.
  Answer all = Call(client_, "GetKeysAndValues", reflect::Dynamic::Of(std::string()));
  ASSERT_EQ(all.error, "");
  auto every = all.Get<KeysValues>();
  ASSERT_TRUE(every);
  const std::vector<std::string>& all_keys = every->Keys.Items();
  // The caller's own key must be present; otherwise an empty listing would pass all the absence
  // checks that follow.
  EXPECT_NE(std::find(all_keys.begin(), all_keys.end(), mine), all_keys.end());
  for (const std::string& key : internal) {
    EXPECT_EQ(std::find(all_keys.begin(), all_keys.end(), key), all_keys.end()) << key;
  }
  EXPECT_EQ(std::find(all_keys.begin(), all_keys.end(), theirs), all_keys.end());
  // Other users of the shared Redis have bindings and sessions too, so they are looked for by
  // prefix, not by exact name.
  for (const std::string& key : all_keys) {
    EXPECT_FALSE(key.starts_with("vorl-kesp-sessions.") || key.starts_with("vorl-admin-api-"))
        << key;
  }
}

TEST_F(KeyFunctionsTest, WrongRequestTypesAreRefusedWithTheirTexts) {
  const reflect::Dynamic text = reflect::Dynamic::Of(std::string("x"));
  // The two refusal texts differ: IncrememntWithExpire says "unsupported" where the other three
  // say "not supported", and callers see the exact text.
  const struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"SetKey", kNotSupportedInputType},
      {"AppendToSet", kNotSupportedInputType},
      {"SetRollingWindow", kNotSupportedInputType},
      {"IncrememntWithExpire", kUnsupportedInputType},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(client_, c.name, text).error, c.want) << c.name;
}

TEST_F(KeyFunctionsTest, CountersListsAndDeletes) {
  const std::string counter = Unique("counter");
  // A missing counter counts as zero, so the two increments answer 1 and 2, and the decrement
  // leaves "1" in the store.
  EXPECT_EQ(Call(client_, "IncrememntWithExpire", Inbound(counter)).Get<int64_t>(), 1);
  EXPECT_EQ(Call(client_, "IncrememntWithExpire", Inbound(counter)).Get<int64_t>(), 2);
  EXPECT_EQ(Call(client_, "Decrement", reflect::Dynamic::Of(counter)).error, "");
  EXPECT_EQ(Raw(counter), "1");
  Answer window = Call(client_, "SetRollingWindow", Inbound(counter));
  EXPECT_EQ(window.error, "");
  // The window answers a reflect::GoInt, while the counter answers int64_t, so Get has to name a
  // different type here.
  EXPECT_EQ(window.Get<reflect::GoInt>(), 0);

  const std::string list = Unique("list");
  EXPECT_EQ(Call(client_, "AppendToSet", Inbound(list, "", "a")).error, "");
  std::vector<std::string> values;
  // Despite its name, AppendToSet appends to a Redis list, so it is read back as a list; 0 to -1
  // is the full range.
  ASSERT_FALSE(storage::Store->GetListRange(list, 0, -1, &values));
  EXPECT_EQ(values, std::vector<std::string>{"a"});

  // A filter without a wildcard matches just the key of that name.
  Answer pair = Call(client_, "GetKeysAndValuesWithFilter", reflect::Dynamic::Of(counter));
  ASSERT_EQ(pair.error, "");
  auto kv = pair.Get<KeysValues>();
  ASSERT_TRUE(kv);
  EXPECT_EQ(std::vector<std::string>(kv->Keys.begin(), kv->Keys.end()),
            std::vector<std::string>{counter});

  // SetKey refuses names that hold "apikey-", but DeleteRawKey accepts them, so a token seeded
  // directly can be removed.
  const std::string token = "apikey-" + Unique("raw");
  ASSERT_FALSE(storage::Store->SetKey(token, "t", 60));
  Answer deleted = Call(client_, "DeleteRawKey", reflect::Dynamic::Of(token));
  EXPECT_EQ(deleted.error, "");
  EXPECT_TRUE(deleted.Get<bool>());
  EXPECT_EQ(Raw(token), "");
  Answer many = Call(client_, "DeleteKeys", reflect::Dynamic::Of(TextList{counter, list}));
  EXPECT_TRUE(many.Get<bool>());
  EXPECT_EQ(Raw(counter), "");
}

// An unreadable path yields an empty string, not an error, so the caller has to check for that.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(KeyFunctionsTest, CertificateKeysAreDecodedOnceAndCached) {
  const std::string pem = ReadFile(NORQ_SOURCE_DIR "/src/gateway/certs/testdata/ec_sec1.key");
  ASSERT_FALSE(pem.empty());
  const std::string cert = "cert-" + Unique("c");
  // The text before the PEM block must be gone from the answer, which has to begin with the BEGIN
  // line.
  ASSERT_FALSE(storage::Store->SetKey(cert, "leading text\n" + pem, 60));
  Answer first = Call(client_, "GetKey", reflect::Dynamic::Of(cert));
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.Get<std::string>().rfind("-----BEGIN ", 0), 0u) << first.Get<std::string>();
  // Served from the cache once decoded, without reading Redis.
  storage::Store->DeleteKey(cert);
  // The key has just been deleted from Redis, so an equal answer can only come from the cache.
  EXPECT_EQ(Call(client_, "GetKey", reflect::Dynamic::Of(cert)).Get<std::string>(),
            first.Get<std::string>());
  // "cert-" after the first character is a plain key.
  const std::string plain = "x" + cert;
  ASSERT_FALSE(storage::Store->SetKey(plain, "as stored", 60));
  EXPECT_EQ(Call(client_, "GetKey", reflect::Dynamic::Of(plain)).Get<std::string>(), "as stored");

  // The block claims AES-128-CBC, but its body decodes to three bytes, less than one 16-byte
  // cipher block. GetKey must answer an error, not the stored text.
  const std::string garbage = "cert-" + Unique("g");
  ASSERT_FALSE(storage::Store->SetKey(garbage,
                                      "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: "
                                      "AES-128-CBC,00000000000000000000000000000000\n\nAAAA\n"
                                      "-----END X-----\n",
                                      60));
  EXPECT_NE(Call(client_, "GetKey", reflect::Dynamic::Of(garbage)).error, "");
}

}  // namespace
}  // namespace norq::dispatcher
