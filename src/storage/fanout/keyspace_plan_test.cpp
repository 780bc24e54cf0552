/*
 * Checks the planner as a pure function: JSON text goes in through Data, and the plan's outcome,
 * members, group set and log text are compared with literal values. Tables cover valid events,
 * malformed events and log masking, and the remaining tests cover flags, the certificate cache
 * key, the user-key reset decode and TruthyText. Each row builds its own plan, so rows share no
 * state and can be added or moved freely.
 */
#include "storage/fanout/keyspace_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/json/decode.h"

namespace norq::storage::fanout {
namespace {

using Outcome = KeyspacePlan::Outcome;
using ::testing::ElementsAreArray;

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. A
// typing error in a JSON literal is reported with its text, and the test then goes on with
// whatever was decoded.
reflect::Dynamic Data(const std::string& json) {
  reflect::Dynamic out;
  EXPECT_FALSE(encoding::json::Unmarshal(json, &out)) << json;
  return out;
}

// The values follow the order of KeyspaceFlags: sync worker, key rotation, key logging. Despite
// the name, key logging is off, so raw keys are expected to be masked under these flags.
constexpr KeyspaceFlags kAllOn{true, true, false};

// Pins the exact member text for each handled kind, since the polling side receives these strings
// as they stand. Several rows sit on an edge: suppressReset "true" does not suppress, a hint in
// capitals gets the general suffix, Hashed "yes" adds no tag, and a Group on a revoke or user-key
// reset leaves group_set unset.
TEST(PlanKeySpaceOperationTest, MembersOfEveryKind) {
  const struct {
    std::string kind, data;
    std::vector<std::string> org, group;
    std::string group_set;  // "" for every group of the organisation
  } cases[] = {
      {"key_event.create", R"({"Org":"o","Key":"k1"})", {"k1"}, {"k1"}, ""},
      {"key_event.update",
       R"({"Org":"o","Key":"k1"})",
       {"k1", "k1:resetQuota"},
       {"k1", "k1:resetQuota"},
       ""},
      {"key_event.update", R"({"Org":"o","Key":"k1","suppressReset":"1"})", {"k1"}, {"k1"}, ""},
      {"key_event.delete",
       R"({"Org":"o","Key":"k1","suppressReset":"true"})",
       {"k1", "k1:resetQuota"},
       {"k1", "k1:resetQuota"},
       ""},
      {"key_event.delete",
       R"({"Org":"o","Key":"k1","Group":"g1"})",
       {"k1", "k1:resetQuota"},
       {"k1", "k1:resetQuota"},
       "o.g1"},
      {"hashed_key_event.create",
       R"({"Org":"o","Key":"h1","Group":"g"})",
       {"h1:hashed"},
       {"h1:hashed"},
       "o.g"},
      {"hashed_key_event.update",
       R"({"Org":"o","Key":"h1"})",
       {"h1:hashed", "h1:resetQuota"},
       {"h1:hashed", "h1:resetQuota"},
       ""},
      {"revoke_token_event",
       R"({"Org":"o","ApiID":"a","TokenTypeHint":"refresh_token","Token":"tok","Hashed":"true","Group":"ignored"})",
       {"tok#hashed:a:oAuthRevokeRefreshToken"},
       {"tok#hashed:a:oAuthRevokeRefreshToken"},
       ""},
      {"revoke_token_event",
       R"({"Org":"o","ApiID":"a","TokenTypeHint":"ACCESS_TOKEN","Token":"tok","Hashed":"yes"})",
       {"tok:a:oAuthRevokeToken"},
       {"tok:a:oAuthRevokeToken"},
       ""},
      {"revoke_token_event",
       R"({"Org":"o","ApiID":"a","TokenTypeHint":"access_token","Token":"t"})",
       {"t:a:oAuthRevokeAccessToken"},
       {"t:a:oAuthRevokeAccessToken"},
       ""},
      {"revoke_all_tokens_event",
       R"({"Org":"o","ApiID":"a","ClientID":"c","ClientSecret":"s"})",
       {"a:c:s:revoke_all_tokens"},
       {"a:c:s:revoke_all_tokens"},
       ""},
      {"user_key_event.reset",
       R"({"Org":"o","OldKey":"old","NewKey":"new","Group":"g"})",
       {},
       {"old.new:UserKeyReset"},
       ""},
      {"user_key_event.reset", R"({"Org":"o"})", {}, {".:UserKeyReset"}, ""},
      {"certificate_event.create",
       R"({"Org":"o","certId":"c1"})",
       {"c1"},
       {"c1:CertificateAdded"},
       ""},
      {"certificate_event.delete",
       R"({"Org":"o","certId":"c1","Group":"g"})",
       {"c1"},
       {"c1:CertificateRemoved"},
       "o.g"},
      {"oauth_client_event.create",
       R"({"Org":"o","ApiId":"a","ClientId":"c"})",
       {"c"},
       {"a.c.o:OauthClientAdded"},
       ""},
      {"oauth_client_event.update",
       R"({"Org":"o","ApiId":"a","ClientId":"c","Group":"g"})",
       {"c"},
       {"a.c.o:OauthClientUpdated"},
       "o.g"},
      {"oauth_client_event.delete",
       R"({"Org":"o","ApiId":"a","ClientId":"c"})",
       {"c"},
       {"a.c.o:OauthClientRemoved"},
       ""},
  };
  for (const auto& c : cases) {
    // All rows share one loop, so the trace is what tells which row failed.
    SCOPED_TRACE(c.kind + " " + c.data);
    KeyspacePlan plan = PlanKeySpaceOperation(c.kind, Data(c.data), kAllOn);
    // ASSERT leaves the whole test, so rows after the first one that is not kWrite do not run. The
    // planner's error is printed to show why.
    ASSERT_EQ(plan.outcome, Outcome::kWrite) << plan.error;
    EXPECT_EQ(plan.org, "o");
    // ElementsAreArray compares in order, so the key has to come before its quota reset.
    EXPECT_THAT(plan.org_members, ElementsAreArray(c.org));
    EXPECT_THAT(plan.group_members, ElementsAreArray(c.group));
    // value_or folds an unset group into "", so this check cannot tell an unset set from an empty
    // one.
    EXPECT_EQ(plan.group_set.value_or(""), c.group_set);
  }
}

// Each row breaks one field and names the field the error must blame. The faults are a missing
// field, a wrong JSON type, an explicit null, data that is not an object, and names that differ
// only in case, such as "certID" for "certId". The unknown_event row shows that Org is checked
// before the kind.
TEST(PlanKeySpaceOperationTest, MalformedEventsWriteNothing) {
  const struct {
    std::string kind, data, field;
  } cases[] = {
      {"key_event.update", R"({"Key":"k"})", "Org"},
      {"key_event.update", R"({"Org":7,"Key":"k"})", "Org"},
      {"key_event.update", R"(["Org"])", "Org"},
      {"certificate_event.create", R"("text")", "Org"},
      {"key_event.update", R"({"Org":"o","Key":12})", "Key"},
      {"key_event.update", R"({"Org":"o"})", "Key"},
      {"key_event.update", R"({"Org":"o","Key":"k","suppressReset":1})", "suppressReset"},
      {"hashed_key_event.delete", R"({"Org":"o","Key":"k","Group":null})", "Group"},
      {"revoke_token_event", R"({"Org":"o","ApiID":"a","TokenTypeHint":"x"})", "Token"},
      {"revoke_token_event",
       R"({"Org":"o","ApiID":"a","TokenTypeHint":"x","Token":"t","Hashed":true})", "Hashed"},
      {"revoke_all_tokens_event", R"({"Org":"o","ApiID":"a","ClientID":"c"})", "ClientSecret"},
      {"certificate_event.delete", R"({"Org":"o","certID":"c"})", "certId"},
      {"oauth_client_event.update", R"({"Org":"o","ApiID":"a","ClientId":"c"})", "ApiId"},
      {"unknown_event", R"({"Key":"k"})", "Org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.data);
    KeyspacePlan plan = PlanKeySpaceOperation(c.kind, Data(c.data), kAllOn);
    EXPECT_EQ(plan.outcome, Outcome::kMalformed);
    EXPECT_NE(plan.error.find(c.kind), std::string::npos) << plan.error;
    // The quotes are part of the search, so a short name such as Token would not be satisfied by a
    // longer one such as TokenTypeHint.
    EXPECT_NE(plan.error.find("\"" + c.field + "\""), std::string::npos) << plan.error;
    // Empty lists show that the fields were checked before any member was planned.
    EXPECT_TRUE(plan.org_members.empty() && plan.group_members.empty());
  }
}

TEST(PlanKeySpaceOperationTest, FlagsDropEventsSilently) {
  // Only the sync worker is off here; key rotation stays on.
  const KeyspaceFlags sync_off{false, true, false};
  for (const char* kind : {"key_event.create", "hashed_key_event.create",
                           "certificate_event.create", "oauth_client_event.create"}) {
    // One payload carries the required fields of all four kinds, so a kDrop result can come only
    // from the flag and not from a missing field.
    KeyspacePlan plan = PlanKeySpaceOperation(
        kind, Data(R"({"Org":"o","Key":"k","certId":"c","ApiId":"a","ClientId":"c"})"), sync_off);
    EXPECT_EQ(plan.outcome, Outcome::kDrop) << kind;
    EXPECT_TRUE(plan.notes.empty()) << kind;
  }
  // Updates still flow without the sync worker.
  EXPECT_EQ(
      PlanKeySpaceOperation("key_event.update", Data(R"({"Org":"o","Key":"k"})"), sync_off).outcome,
      Outcome::kWrite);

  // With rotation on, this same event would plan the group member "a.b:UserKeyReset".
  const KeyspaceFlags rotation_off{true, false, false};
  KeyspacePlan reset = PlanKeySpaceOperation(
      "user_key_event.reset", Data(R"({"Org":"o","OldKey":"a","NewKey":"b"})"), rotation_off);
  EXPECT_EQ(reset.outcome, Outcome::kDrop);
  EXPECT_TRUE(reset.notes.empty() && reset.group_members.empty());

  KeyspacePlan ignored = PlanKeySpaceOperation("policy_event", Data(R"({"Org":"o"})"), kAllOn);
  EXPECT_EQ(ignored.outcome, Outcome::kIgnored);
  // Stops here if the count is wrong, because the next line indexes the first note.
  ASSERT_EQ(ignored.notes.size(), 1u);
  EXPECT_EQ(ignored.notes[0].second, "-- Keyspace event can be ignored, was: policy_event");
}

// Compares the log text per group set, which is built apart from the members. Under kAllOn the key
// "abcdefgh" shows as "****efgh" and the four-letter "abcd" as "--", while turning key logging on
// shows the key in full. That flag has no effect on tokens and client secrets. Hashed keys also
// change their head text when a Group is named.
TEST(PlanKeySpaceOperationTest, LogLinesMaskKeysTokensAndSecrets) {
  const struct {
    std::string kind, data;
    KeyspaceFlags flags;
    std::string head, tail;
  } cases[] = {
      {"key_event.update", R"({"Org":"o","Key":"abcdefgh"})", kAllOn, "---- Key added to group (",
       "****efgh"},
      {"key_event.update", R"({"Org":"o","Key":"abcd"})", kAllOn, "---- Key added to group (",
       "--"},
      {"key_event.update",
       R"({"Org":"o","Key":"abcdefgh"})",
       {true, true, true},
       "---- Key added to group (",
       "abcdefgh"},
      // Hashed keys are masked like raw keys.
      {"hashed_key_event.update", R"({"Org":"o","Key":"0123456789abcdef"})", kAllOn,
       "---- Hashed key added to group (", "****cdef"},
      {"hashed_key_event.update", R"({"Org":"o","Key":"0123456789abcdef","Group":"g"})", kAllOn,
       "---- Hashed key added only to group (", "****cdef"},
      // Tokens and secrets are masked even with key logging on.
      {"revoke_token_event",
       R"({"Org":"o","ApiID":"a","TokenTypeHint":"access_token","Token":"secret-token","Hashed":"1"})",
       {true, true, true},
       "---- revoke token added to group (",
       "****oken#hashed:a:oAuthRevokeAccessToken"},
      {"revoke_all_tokens_event",
       R"({"Org":"o","ApiID":"a","ClientID":"c","ClientSecret":"my-secret"})",
       {true, true, true},
       "---- revoke token added to group (",
       "a:c:****cret:revoke_all_tokens"},
      {"certificate_event.create", R"({"Org":"o","certId":"c1"})", kAllOn,
       "---- Key added to group (", "c1:CertificateAdded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.data);
    KeyspacePlan plan = PlanKeySpaceOperation(c.kind, Data(c.data), c.flags);
    ASSERT_EQ(plan.outcome, Outcome::kWrite) << plan.error;
    EXPECT_EQ(plan.group_log_head, c.head);
    EXPECT_EQ(plan.group_log_tail, c.tail);
    // The revoke events also put their whole data into a note, so the raw token and secret have to
    // be absent there as well as from the tail. For the other rows these searches simply find
    // nothing.
    for (const auto& [level, text] : plan.notes) {
      EXPECT_EQ(text.find("secret-token"), std::string::npos) << text;
      EXPECT_EQ(text.find("my-secret"), std::string::npos) << text;
    }
  }
}

// A removal names the entry "cert-raw-c1", and a create must leave the name empty, since the
// handler deletes from the cache whenever it is not empty.
TEST(PlanKeySpaceOperationTest, RemovedCertificateLeavesTheCache) {
  EXPECT_EQ(PlanKeySpaceOperation("certificate_event.delete", Data(R"({"Org":"o","certId":"c1"})"),
                                  kAllOn)
                .uncache,
            "cert-raw-c1");
  EXPECT_EQ(PlanKeySpaceOperation("certificate_event.create", Data(R"({"Org":"o","certId":"c1"})"),
                                  kAllOn)
                .uncache,
            "");
}

TEST(PlanKeySpaceOperationTest, UserKeyResetDecodesLikeGo) {
  // Go decodes the re-encoded data case-insensitively; a number where a
  // key belongs fails the decode.
  KeyspacePlan plan = PlanKeySpaceOperation(
      "user_key_event.reset", Data(R"({"Org":"o","oldkey":"a","NEWKEY":"b"})"), kAllOn);
  // The checks below mean nothing for a plan that failed to decode, so the test stops here in that
  // case.
  ASSERT_EQ(plan.outcome, Outcome::kWrite);
  EXPECT_TRUE(plan.migrate);
  EXPECT_EQ(plan.old_key, "a");
  EXPECT_EQ(plan.new_key, "b");

  KeyspacePlan bad = PlanKeySpaceOperation("user_key_event.reset",
                                           Data(R"({"Org":"o","OldKey":1,"NewKey":"b"})"), kAllOn);
  EXPECT_EQ(bad.outcome, Outcome::kMalformed);
  EXPECT_EQ(bad.error, "Error unmarshalling UserKeyReset data");
  // The cause must be set as well as the text, because the handler uses it to choose the log call
  // that attaches the underlying error.
  EXPECT_TRUE(bad.cause);
}

// The false list holds near misses: empty text, odd capitals, a leading space, and words that read
// as yes but are not in the accepted set.
TEST(TruthyTextTest, GoParseBoolTruths) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(TruthyText(t)) << t;
  for (const char* f : {"", "0", "yes", "tRUE", " true", "y"}) EXPECT_FALSE(TruthyText(f)) << f;
}

}  // namespace
}  // namespace norq::storage::fanout
