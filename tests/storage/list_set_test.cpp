// The manager's list and set operations on every kind of deployment.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing_manager_fixture.h"

namespace norq::internal::storage::temporal::testing {
namespace {

using ListsAndSets = OnEveryDeployment;

TEST_P(ListsAndSets, Lists) {
  auto m = Manager("analytics-");
  auto raw = Manager("");
  std::string k = Unique("list");
  m->AppendToList(k, "one");
  // The length is given because the data holds a zero byte: without it the string would end there
  // and keep one byte of three.
  const std::string bytes("\x93\x00\xff", 3);
  ASSERT_FALSE(m->AppendBytesToList(k, bytes));
  EXPECT_EQ(Raw(*raw, {"LLEN", "analytics-" + k}).integer, 2);

  std::vector<std::string> values;
  ASSERT_FALSE(m->GetListRange(k, 0, -1, &values));
  EXPECT_EQ(values, (std::vector<std::string>{"one", bytes}));
  // The vector still holds two values from the call before, so this also checks that a missing
  // list empties it without an error.
  ASSERT_FALSE(m->GetListRange(Unique("missing"), 0, -1, &values));
  EXPECT_TRUE(values.empty());

  // Works on a list despite its name: it returns the elements in order and removes the key, and a
  // second call gives an empty result.
  EXPECT_EQ(m->GetAndDeleteSet(k), (std::vector<std::string>{"one", bytes}));
  EXPECT_EQ(Raw(*raw, {"EXISTS", "analytics-" + k}).integer, 0);
  EXPECT_TRUE(m->GetAndDeleteSet(k).empty());
}

TEST_P(ListsAndSets, ListFailuresAreReturned) {
  LogCapture logs;
  auto m = Manager("");
  std::string k = Unique("not-a-list");
  ASSERT_FALSE(m->SetKey(k, "text", 0));
  EXPECT_TRUE(m->AppendBytesToList(k, "x"));
  EXPECT_TRUE(logs.Contains("Error trying to AppendBytes to list"));
  // Filled beforehand to show that a failed read clears the caller's vector and leaves no old
  // values in it.
  std::vector<std::string> values = {"stale"};
  EXPECT_TRUE(m->GetListRange(k, 0, -1, &values));
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(logs.Contains("LRANGE command failed"));
  m->AppendToList(k, "x");
  EXPECT_TRUE(logs.Contains("Error trying to Append to list"));
}

TEST_P(ListsAndSets, Sets) {
  auto m = Manager("vorl-kesp-cachev5-");
  auto raw = Manager("");
  std::string k = Unique("set"), full = "vorl-kesp-cachev5-" + k;

  m->AddToUniqueSet(k, "a", 30);
  int64_t ttl = Raw(*raw, {"TTL", full}).integer;
  EXPECT_GT(ttl, 20);
  // Set to 500 so that the next two additions can be told apart: expiry 0 must leave it above 400,
  // expiry 30 must bring it down to 30 or less.
  ASSERT_FALSE(raw->SetExp(full, 500));
  m->AddToUniqueSet(k, "b", 0);
  EXPECT_GT(Raw(*raw, {"TTL", full}).integer, 400) << "expiry 0 leaves the set's expiry as it was";
  m->AddToUniqueSet(k, "7", 30);
  EXPECT_LE(Raw(*raw, {"TTL", full}).integer, 30) << "every addition re-arms the expiry";
  m->AddToUniqueSet(k, "c", 30);

  std::vector<std::string> members = m->GetUniquetSetMembers(k);
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"7", "a", "b", "c"}));

  m->RemoveFromUniqueSet(k, "c");
  // Redis keeps members as bytes, so the integer 7 has to be sent as the text "7" to remove the
  // member added as a string.
  m->ClearUniqueSet(k, {reflect::Dynamic::Of(std::string("a")), reflect::Dynamic::Of(int64_t{7}),
                        reflect::Dynamic::Of(std::string("b"))});
  EXPECT_TRUE(m->GetUniquetSetMembers(k).empty());
  EXPECT_TRUE(m->GetUniquetSetMembers(Unique("missing")).empty());
}

TEST_P(ListsAndSets, ClearUniqueSetStopsAtTheFirstFailure) {
  LogCapture logs;
  auto m = Manager("");
  std::string k = Unique("not-a-set");
  ASSERT_FALSE(m->SetKey(k, "text", 0));
  m->ClearUniqueSet(
      k, {reflect::Dynamic::Of(std::string("a")), reflect::Dynamic::Of(std::string("b"))});
  // Two members were given and both would fail on a text key, so a single log line proves that the
  // second was not tried.
  EXPECT_EQ(logs.Matching("Error trying to ClearUniqueSet to set").size(), 1u);

  m->AddToUniqueSet(k, "a", 30);
  EXPECT_TRUE(logs.Contains("Error trying to AddToUniqueSet to set"));
  // EXPIRE works on a key of any type, so it would have given this text key 30 seconds had it been
  // sent.
  EXPECT_EQ(Raw(*m, {"TTL", k}).integer, -1) << "a failed SADD skips the EXPIRE";
  // A failed read gives the same empty result as a missing set, and the log line is what tells
  // them apart.
  EXPECT_TRUE(m->GetUniquetSetMembers(k).empty());
  EXPECT_TRUE(logs.Contains("Error trying to GetUniquetSetMembers"));
}

INSTANTIATE_TEST_SUITE_P(Deployments, ListsAndSets,
                         ::testing::Values(Deployment::kSingle, Deployment::kCluster,
                                           Deployment::kSentinel),
                         [](const auto& info) { return DeploymentName(info.param); });

}  // namespace
}  // namespace norq::internal::storage::temporal::testing
