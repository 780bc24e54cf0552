/*
 * Exercises the backlog polls through the RPC table against real storage sets: a test seeds a set,
 * polls as a logged-in client, then checks both the answer and what is left. The fixture binds one
 * client to one organisation and remembers each seeded set so that TearDown can delete it. Reload
 * polls that pass authorisation pause for kReloadPollPause, which sets the running time of the
 * later tests.
 */
#include "dispatcher/backlog_polls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "dispatcher/client_auth.h"
#include "dispatcher/group_binding.h"
#include "dispatcher/testing_fixture_test.h"
#include "internal/storage/temporal/storage_manager.h"
#include "models/rpc_requests.h"
#include "storage/storage.h"

namespace norq::dispatcher {
namespace {

using testing::Answer;
using TextList = reflect::Slice<std::string>;

// Set members come back in no order the tests may rely on, so lists are sorted before comparison.
std::vector<std::string> Sorted(const TextList& l) {
  std::vector<std::string> v(l.begin(), l.end());
  std::sort(v.begin(), v.end());
  return v;
}

class BacklogPollsTest : public testing::FunctionTableTest {
 protected:
  void SetUp() override {
    FunctionTableTest::SetUp();
    // A skip or fatal failure in the base SetUp returns here without ending this function, so it
    // must be checked before logging in.
    if (IsSkipped() || HasFatalFailure()) return;
    client_ = Unique("client");
    org_ = Unique("org");
    LoggedIn(client_, org_);
  }
  void TearDown() override {
    // Runs before the base TearDown, and also after a skipped SetUp, when sets_ is empty and
    // storage isn't touched.
    for (const auto& s : sets_) storage::BackedCacheManager->DeleteKey(s);
    FunctionTableTest::TearDown();
  }
  void Add(const std::string& set, std::initializer_list<std::string> members) {
    // Recorded before the writes, so the set is cleaned up even if adding a member fails part-way.
    sets_.push_back(set);
    for (const auto& m : members) storage::BackedCacheManager->AddToUniqueSet(set, m, 60);
  }
  std::string client_, org_;
  std::vector<std::string> sets_;
};

TEST_F(BacklogPollsTest, KeySpacePollsAnswerAndRemoveWhatTheyRead) {
  Add(org_, {"a:created", "b:deleted"});
  Answer a = Call(client_, "GetKeySpaceUpdate", reflect::Dynamic::Of(org_));
  ASSERT_EQ(a.error, "");
  EXPECT_EQ(Sorted(a.Get<TextList>()), (std::vector<std::string>{"a:created", "b:deleted"}));
  // The second poll comes back empty because the first removed both members.
  EXPECT_TRUE(
      Call(client_, "GetKeySpaceUpdate", reflect::Dynamic::Of(org_)).Get<TextList>().empty());

  // The group poll reads the set named organisation, dot, group, separate from the organisation's
  // own set polled above.
  Add(org_ + ".g1", {"k:UserKeyReset"});
  models::GroupKeySpaceRequest req{org_, "g1"};
  Answer g = CallWith(client_, "GetGroupKeySpaceUpdate",
                      reflect::Ptr<models::GroupKeySpaceRequest>::Make(req));
  EXPECT_EQ(Sorted(g.Get<TextList>()), std::vector<std::string>{"k:UserKeyReset"});
  EXPECT_TRUE(storage::BackedCacheManager->GetUniquetSetMembers(org_ + ".g1").empty());
}

TEST_F(BacklogPollsTest, PollsOfAnotherOrganisationAreDenied) {
  const std::string other = Unique("other-org");
  Add(other, {"secret"});
  EXPECT_EQ(Call(client_, "GetKeySpaceUpdate", reflect::Dynamic::Of(other)).error, kAccessDenied);
  models::GroupKeySpaceRequest req{other, "g"};
  EXPECT_EQ(CallWith(client_, "GetGroupKeySpaceUpdate",
                     reflect::Ptr<models::GroupKeySpaceRequest>::Make(req))
                .error,
            kAccessDenied);
  // Authorisation comes before the pause, so these two refusals don't wait a second.
  EXPECT_EQ(Call(client_, "CheckReload", reflect::Dynamic::Of(other)).error, kAccessDenied);
  EXPECT_EQ(Call(client_, "CheckIdPReload", reflect::Dynamic::Of(other)).error, kAccessDenied);
  // A plain string instead of a GroupKeySpaceRequest fails on its type before any organisation is
  // compared, hence a different error from the denials above.
  EXPECT_EQ(Call(client_, "GetGroupKeySpaceUpdate", reflect::Dynamic::Of(other)).error,
            kInputTypeNotSupported);
  // The refused polls must leave the backlog in place: each returns before reading or removing
  // members.
  EXPECT_EQ(storage::BackedCacheManager->GetUniquetSetMembers(other),
            std::vector<std::string>{"secret"});
}

TEST_F(BacklogPollsTest, ReloadPollsWaitASecondAndUseTheGroupBinding) {
  // Without a group binding the client polls the ungrouped backlog.
  Add("aaa-reload." + org_ + ".ungrouped", {"reload"});
  auto started = std::chrono::steady_clock::now();
  Answer a = Call(client_, "CheckReload", reflect::Dynamic::Of(org_));
  // Only a lower bound, taken on the same steady clock the pause uses; a slow machine can't break
  // it.
  EXPECT_GE(std::chrono::steady_clock::now() - started, kReloadPollPause);
  EXPECT_EQ(a.error, "");
  EXPECT_TRUE(a.Get<bool>());
  EXPECT_FALSE(Call(client_, "CheckReload", reflect::Dynamic::Of(org_)).Get<bool>());

  ASSERT_FALSE(storage::RawKeyStore->SetKey(groupBindingKey(client_), org_ + ":g2", 60));
  Add("aaa-idp-reload." + org_ + ".g2", {"idp1", "idp2"});
  Answer idp = Call(client_, "CheckIdPReload", reflect::Dynamic::Of(org_));
  EXPECT_EQ(Sorted(idp.Get<TextList>()), (std::vector<std::string>{"idp1", "idp2"}));
  // An empty backlog is an empty list without an error, so a gateway can tell it from a failed
  // poll.
  Answer none = Call(client_, "CheckIdPReload", reflect::Dynamic::Of(org_));
  EXPECT_EQ(none.error, "");
  EXPECT_TRUE(none.Get<TextList>().empty());

  // A second colon makes the group ambiguous: groupOf refuses "<org>:g:x" instead of falling back
  // to ungrouped. The two error texts differ only in the case of their first letter. Both polls
  // still pause first.
  ASSERT_FALSE(storage::RawKeyStore->SetKey(groupBindingKey(client_), org_ + ":g:x", 60));
  EXPECT_EQ(Call(client_, "CheckReload", reflect::Dynamic::Of(org_)).error, kFailedToIdentifyGroup);
  EXPECT_EQ(Call(client_, "CheckIdPReload", reflect::Dynamic::Of(org_)).error,
            kFailedToIdentifyIdPGroup);
}

// A group binding written where group bindings were kept before ("group" +
// the identifier) still gives the caller its group, but only in the
// "<org>:<group>" form of the caller's organisation: a login announced as
// "group" + the identifier writes a client binding there, a bare
// organisation id, which must not unsettle the caller's polls.
TEST_F(BacklogPollsTest, GroupBindingsOfTheEarlierLayoutCountOnlyForTheCallersOrganisation) {
  const struct {
    const char* name;
    std::string earlier;  // "" leaves the earlier key absent
    std::string polled;   // the group whose backlog the poll reads
  } cases[] = {
      {"the caller's group", org_ + ":g3", "g3"},
      {"empty group", org_ + ":", "ungrouped"},
      {"a bare organisation id", Unique("org-a"), "ungrouped"},
      {"another organisation's group", Unique("org-a") + ":g3", "ungrouped"},
      {"two colons", org_ + ":g3:x", "ungrouped"},
  };
  // One client runs through all cases, each overwriting the earlier key. The seeded member carries
  // the group's name, so a poll that read another group's set would come back empty and fail. Four
  // cases share the ungrouped set, which works because each poll empties it before the next case
  // seeds it again.
  for (const auto& c : cases) {
    ASSERT_FALSE(storage::RawKeyStore->SetKey("group" + client_, c.earlier, 60));
    Add("aaa-idp-reload." + org_ + "." + c.polled, {"idp-" + c.polled});
    Answer a = Call(client_, "CheckIdPReload", reflect::Dynamic::Of(org_));
    EXPECT_EQ(a.error, "") << c.name;
    EXPECT_EQ(Sorted(a.Get<TextList>()), std::vector<std::string>{"idp-" + c.polled}) << c.name;
  }
  // The binding of the current layout wins.
  ASSERT_FALSE(storage::RawKeyStore->SetKey("group" + client_, org_ + ":g3", 60));
  // Both keys now exist and name different groups, g3 and g4, so the answer shows which one was
  // used.
  ASSERT_FALSE(storage::RawKeyStore->SetKey(groupBindingKey(client_), org_ + ":g4", 60));
  Add("aaa-idp-reload." + org_ + ".g4", {"idp-g4"});
  EXPECT_EQ(Sorted(Call(client_, "CheckIdPReload", reflect::Dynamic::Of(org_)).Get<TextList>()),
            std::vector<std::string>{"idp-g4"});
  storage::RawKeyStore->DeleteKey("group" + client_);
}

}  // namespace
}  // namespace norq::dispatcher
